# Read by cpack (CPACK_PROJECT_CONFIG_FILE): the library package's Depends, from dpkg-shlibdeps
# on the library the build made, as CPack itself would read it from the package.
execute_process(COMMAND dpkg-shlibdeps -O "${CPACK_KORVAN_LIBRARY}"
                WORKING_DIRECTORY "${CPACK_KORVAN_SHLIBDEPS_DIR}"
                OUTPUT_VARIABLE korvan_shlibdeps ERROR_VARIABLE korvan_shlibdeps_error
                RESULT_VARIABLE korvan_shlibdeps_result OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT korvan_shlibdeps_result EQUAL 0 OR NOT korvan_shlibdeps MATCHES "^shlibs:Depends=(.+)$")
    message(FATAL_ERROR "dpkg-shlibdeps ${CPACK_KORVAN_LIBRARY}: ${korvan_shlibdeps_error}")
endif()
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")

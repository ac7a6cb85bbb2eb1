# korvan_install_static_library(TARGET): installs a static library for the development package.
# An install that strips (cpack, cmake --install --strip) strips it of its debug information, as
# it strips the shared library and the programs: a linker still needs its symbols, and its debug
# information names the build machine's folders.
function(korvan_install_static_library target)
    install(TARGETS ${target} EXPORT korvan_stand_targets
            ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
    set(installed "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}")
    install(CODE "if(CMAKE_INSTALL_DO_STRIP)
                      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug
                                              \"${installed}/$<TARGET_FILE_NAME:${target}>\"
                                      COMMAND_ERROR_IS_FATAL ANY)
                  endif()"
            COMPONENT development)
endfunction()

# What a programmer finds after an install: find_package(korvan_stand) with the targets
# korvan::stand and korvan::sim (korvan::scpi under the latter), and pkg-config's korvan_stand
# and korvan_sim. All of it goes into the package for programmers.
include(CMakePackageConfigHelpers)

set(KORVAN_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/korvan_stand)
install(EXPORT korvan_stand_targets NAMESPACE korvan:: FILE korvan_standTargets.cmake
        DESTINATION ${KORVAN_CMAKE_PACKAGE_DIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/korvan_standConfig.cmake.in
    ${PROJECT_BINARY_DIR}/korvan_standConfig.cmake INSTALL_DESTINATION ${KORVAN_CMAKE_PACKAGE_DIR})
# 0.x to 0.y are not told apart: the soname, the major version, is what changes with the
# interface.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/korvan_standConfigVersion.cmake
                                 COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/korvan_standConfig.cmake
              ${PROJECT_BINARY_DIR}/korvan_standConfigVersion.cmake
        DESTINATION ${KORVAN_CMAKE_PACKAGE_DIR} COMPONENT development)

# The .pc files name the prefix of the install itself, known only when it runs: cpack installs
# under /usr whatever the build was configured with. They are written straight into the install
# (DESTDIR included), never into the build tree, where two installs at once would race.
foreach(module korvan_stand korvan_sim)
    set(template ${CMAKE_CURRENT_LIST_DIR}/${module}.pc.in)
    install(CODE "
        set(KORVAN_PC_PREFIX \"\${CMAKE_INSTALL_PREFIX}\")
        set(KORVAN_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
        set(KORVAN_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
        set(KORVAN_PC_VERSION \"${PROJECT_VERSION}\")
        set(pc \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig/${module}.pc\")
        message(STATUS \"Installing: \${pc}\")
        configure_file(\"${template}\" \"\${pc}\" @ONLY)
        list(APPEND CMAKE_INSTALL_MANIFEST_FILES \"\${pc}\")
    " COMPONENT development)
endforeach()

# The Debian package: (cd build && cpack -G DEB) packs what the build made, through the same
# install rules as cmake --install, into korvan_<version>_<arch>.deb.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KORVAN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bench software for the Korvan PLL evaluation board")
# One line of the control file each: Debian wants them under 80 columns.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "Programs the Korvan fractional-N PLL synthesizer on its USB evaluation"
    "board, pokes its registers bit by bit, watches its OUT pin and runs Lua"
    "bench scripts that also drive an RF generator and a multimeter over SCPI."
    "korvan is the Qt program, korvan-run the headless script runner; both"
    "also run on a simulated bench (--simulate).")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# korvan-serve --advertise announces the bench through it, and does without when it is not there.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS avahi-daemon)
# dpkg-shlibdeps reads the binaries and names the packages of the libraries they load.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The library is public (headers ship too): a shlibs file lets other packages depend on it.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
# The library goes where ld.so looks without being told: its cache is refreshed through the
# ldconfig trigger, as Debian asks (CPack's postinst calling ldconfig as well does no harm).
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/triggers)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

# /usr for the package whatever prefix the build was configured with. The rules' destinations
# are relative to it but for the udev rule's, so the package is staged with DESTDIR.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)

# The install runs through a script, not CPACK_INSTALL_CMAKE_PROJECTS: that one builds the
# project first, which a test packing the build tree while other tests run in it must not do.
get_cmake_property(CPACK_KORVAN_COMPONENTS COMPONENTS)
list(REMOVE_ITEM CPACK_KORVAN_COMPONENTS udev_rule)
set(CPACK_KORVAN_BUILD_DIR ${PROJECT_BINARY_DIR})
set(CPACK_INSTALL_CMAKE_PROJECTS "")
set(CPACK_INSTALL_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageInstall.cmake)

include(CPack)

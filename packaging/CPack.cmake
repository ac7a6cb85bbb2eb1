# The Debian packages: (cd build && cpack) packs what the build made, through the same install
# rules as cmake --install, into three packages as Debian splits a library and its programs:
#   libkorvan-stand0     the shared library under its soname (component libraries);
#   libkorvan-stand-dev  headers, the .so link, the simulator's static archives, the CMake
#                        and pkg-config files (development);
#   korvan               the programs and everything else (programs, the default component).
# Each takes its component and <component>_debian, what only the package carries.
include(${CMAKE_CURRENT_LIST_DIR}/PackageNames.cmake)
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME korvan)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${KORVAN_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SOURCE korvan)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_GROUPING ONE_PER_GROUP)
set(CPACK_COMPONENTS_ALL)
foreach(component libraries development programs)
    string(TOUPPER ${component} COMPONENT)
    set(CPACK_COMPONENT_${COMPONENT}_GROUP ${component})
    set(CPACK_COMPONENT_${COMPONENT}_DEBIAN_GROUP ${component})
    set(CPACK_DEBIAN_${COMPONENT}_PACKAGE_NAME ${KORVAN_PACKAGE_${component}})
    list(APPEND CPACK_COMPONENTS_ALL ${component} ${component}_debian)
endforeach()
set(KORVAN_PACKAGE_EXACT "(= ${PROJECT_VERSION})")

# One line of the control file each: Debian wants them under 80 columns.
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_SECTION libs)
string(JOIN "\n" CPACK_DEBIAN_LIBRARIES_DESCRIPTION
    "library for the Korvan PLL evaluation board bench"
    "Drives the Korvan fractional-N PLL synthesizer on its USB evaluation board"
    "(a Cypress FX2 in front of the chip's SPI port), an RF generator and a"
    "multimeter over SCPI. This package holds the shared library.")
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS
    "${KORVAN_PACKAGE_libraries} ${KORVAN_PACKAGE_EXACT}, libboost-dev")
string(JOIN "\n" CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "Korvan PLL evaluation board bench library - development files"
    "Headers, CMake package (find_package(korvan_stand): korvan::stand,"
    "korvan::sim) and pkg-config files (korvan_stand, korvan_sim) for the bench"
    "library, with the simulated bench as a static library: the evaluation"
    "board, the chip and SCPI instruments on loopback, to test a program"
    "without hardware.")
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_DEPENDS "${KORVAN_PACKAGE_libraries} ${KORVAN_PACKAGE_EXACT}")
# korvan-serve --advertise announces the bench through avahi-daemon; korvan-serve and
# korvan-sim register VXI-11 with rpcbind, where its clients look for it. Both do without when
# it is not there.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SUGGESTS "avahi-daemon, rpcbind")
string(JOIN "\n" CPACK_DEBIAN_PROGRAMS_DESCRIPTION
    "bench software for the Korvan PLL evaluation board"
    "Programs the Korvan fractional-N PLL synthesizer on its USB evaluation"
    "board, pokes its registers bit by bit, watches its OUT pin and runs Lua"
    "bench scripts that also drive an RF generator and a multimeter over SCPI."
    "korvan is the Qt program, korvan-run the headless script runner; both"
    "also run on a simulated bench (--simulate).")

# dpkg-shlibdeps reads the programs and names the packages of the libraries they load; the
# bench library is found among the library package's files (the programs' own folder, from
# which dpkg-shlibdeps runs, is a sibling of it), and named above.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ../libraries/usr/${CMAKE_INSTALL_LIBDIR})
# The library's package has no maintainer scripts, so removing it leaves nothing behind: CPack
# writes a postinst and a postrm calling ldconfig into the package of any library it reads,
# and a package with a postrm stays known to dpkg after dpkg -r. So CPack reads nothing there;
# the ldconfig trigger refreshes the loader's cache, as Debian asks, the shlibs file lets other
# packages depend on the library, and its Depends come from the built library at cpack time
# (PackageDepends.cmake).
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_SHLIBDEPS OFF)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS OFF)
file(WRITE ${PROJECT_BINARY_DIR}/packaging/shlibs
     "libkorvan_stand ${PROJECT_VERSION_MAJOR} ${KORVAN_PACKAGE_libraries} ${KORVAN_PACKAGE_EXACT}\n")
set(CPACK_DEBIAN_LIBRARIES_PACKAGE_CONTROL_EXTRA
    ${CMAKE_CURRENT_LIST_DIR}/triggers ${PROJECT_BINARY_DIR}/packaging/shlibs)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# dpkg-shlibdeps wants a debian/control beside it, even an empty one.
file(WRITE ${PROJECT_BINARY_DIR}/packaging/shlibdeps/debian/control "")
set(CPACK_KORVAN_SHLIBDEPS_DIR ${PROJECT_BINARY_DIR}/packaging/shlibdeps)
file(GENERATE OUTPUT ${PROJECT_BINARY_DIR}/packaging/CPackProjectConfig.cmake
     CONTENT "set(CPACK_KORVAN_LIBRARY \"$<TARGET_FILE:korvan_stand>\")
include(\"${CMAKE_CURRENT_LIST_DIR}/PackageDepends.cmake\")\n")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/packaging/CPackProjectConfig.cmake)

# /usr for the packages whatever prefix the build was configured with, staged with DESTDIR so
# that the install's own prefix is /usr, as the .pc files name it.
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_SET_DESTDIR ON)
set(CPACK_STRIP_FILES ON)

# cpack installs the components by the build's own rules, first building the target
# preinstall: that must build nothing, as a test packing the build tree while other tests run
# in it must not. cmake --install never builds either; cmake --build --target install then
# installs what was built, no more.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
set(CPACK_INSTALL_CMAKE_PROJECTS ${PROJECT_BINARY_DIR} ${PROJECT_NAME} ALL /)

include(CPack)

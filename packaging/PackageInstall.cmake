# CPack's install step for the Debian package. It runs the build's own install rules, one
# component at a time: every component a plain install has except the udev rule for /etc, and
# the package's rule for /lib in its place. Nothing is built or configured again: cpack packs
# what the build made, and the build folder is left as it was for whatever else runs in it.
set(CMAKE_INSTALL_DO_STRIP ON)
foreach(CMAKE_INSTALL_COMPONENT IN LISTS CPACK_KORVAN_COMPONENTS)
    include("${CPACK_KORVAN_BUILD_DIR}/cmake_install.cmake")
endforeach()

# Installs the manual pages KORVAN_MAN_PAGES into KORVAN_MANDIR/man1 (both relative to the
# install prefix, or absolute), each with KORVAN_BUILT_DATADIR, the data folder of the build's
# prefix, replaced by KORVAN_DATADIR under the prefix installed to, and compressed with gzip -9n.
# Run by cmake --install and cpack, which may install one build into several places at once:
# each run works in a scratch folder of its own under KORVAN_SCRATCH.
if(IS_ABSOLUTE "${KORVAN_DATADIR}")
    set(datadir "${KORVAN_DATADIR}")
else()
    set(datadir "${CMAKE_INSTALL_PREFIX}/${KORVAN_DATADIR}")
endif()
if(IS_ABSOLUTE "${KORVAN_MANDIR}")
    set(mandir "${KORVAN_MANDIR}")
else()
    set(mandir "${CMAKE_INSTALL_PREFIX}/${KORVAN_MANDIR}")
endif()
# help2man writes a minus sign in the text as \-.
string(REPLACE "-" "\\-" built_escaped "${KORVAN_BUILT_DATADIR}")
string(REPLACE "-" "\\-" datadir_escaped "${datadir}")

string(RANDOM LENGTH 12 run)
set(scratch "${KORVAN_SCRATCH}/install-${run}")
file(MAKE_DIRECTORY "${scratch}")
set(compressed)
foreach(page IN LISTS KORVAN_MAN_PAGES)
    if(NOT EXISTS "${page}")
        file(REMOVE_RECURSE "${scratch}")
        message(FATAL_ERROR "${page} is not built: build the programs first")
    endif()
    file(READ "${page}" text)
    string(REPLACE "${built_escaped}" "${datadir_escaped}" text "${text}")
    string(REPLACE "${KORVAN_BUILT_DATADIR}" "${datadir}" text "${text}")
    get_filename_component(name "${page}" NAME)
    file(WRITE "${scratch}/${name}" "${text}")
    execute_process(COMMAND gzip -9n "${scratch}/${name}" COMMAND_ERROR_IS_FATAL ANY)
    list(APPEND compressed "${scratch}/${name}.gz")
endforeach()
file(INSTALL DESTINATION "${mandir}/man1" TYPE FILE PERMISSIONS OWNER_READ OWNER_WRITE
     GROUP_READ WORLD_READ FILES ${compressed})
file(REMOVE_RECURSE "${scratch}")

# korvan_check_headers(<target> <include dir> [PEDANTIC]): every header below the include dir
# must compile on its own, so an object library gets one translation unit per header. PEDANTIC
# for installed headers: a user's program may build with -Wpedantic.
function(korvan_check_headers target include_dir)
    cmake_parse_arguments(PARSE_ARGV 2 CHECK "PEDANTIC" "" "")
    file(GLOB_RECURSE headers CONFIGURE_DEPENDS RELATIVE ${include_dir} ${include_dir}/*.hpp)
    set(sources)
    foreach(header IN LISTS headers)
        string(MAKE_C_IDENTIFIER "${header}" stem)
        set(source ${CMAKE_CURRENT_BINARY_DIR}/header_check/${stem}.cpp)
        file(CONFIGURE OUTPUT ${source} CONTENT "#include <${header}>\n")
        list(APPEND sources ${source})
    endforeach()
    add_library(${target}_header_check OBJECT ${sources})
    target_link_libraries(${target}_header_check PRIVATE ${target})
    if(CHECK_PEDANTIC)
        target_compile_options(${target}_header_check PRIVATE -Wpedantic)
    endif()
    # clang-tidy (KORVAN_ANALYZE) sees every header through the sources that include it.
    set_target_properties(${target}_header_check PROPERTIES CXX_CLANG_TIDY "")
endfunction()

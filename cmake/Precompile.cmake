# Precompiled headers for builds that only test (the sanitized ones): most sources include the
# same standard, Boost, Qt and GoogleTest headers, which then are parsed once a target instead
# of once a source. The build as it ships goes without, so that a source that forgets an
# include of its own still fails there.
option(KORVAN_PRECOMPILE "Precompile the headers most sources include (faster test builds)" OFF)

set(KORVAN_PRECOMPILED_STANDARD
    <algorithm> <atomic> <chrono> <cstdint> <filesystem> <functional> <map> <memory> <mutex>
    <optional> <sstream> <string> <thread> <utility> <vector>)
# The bench's own interface: the Boost property trees and the device tree behind it.
set(KORVAN_PRECOMPILED_STAND <boost/property_tree/ptree.hpp> <boost/property_tree/xml_parser.hpp>
    <korvan/Stand.hpp>)
set(KORVAN_PRECOMPILED_QT <QCoreApplication> <QLabel> <QMessageBox> <QObject> <QPushButton>
    <QSettings> <QString> <QTimer> <QWidget>)
set(KORVAN_PRECOMPILED_TEST <gmock/gmock.h> <gtest/gtest.h>)

# korvan_precompile(<target> [STAND] [QT] [TEST]): the standard headers, and those of each
# kind named, which the target must reach. Worth it for targets of many sources only.
function(korvan_precompile target)
    if(NOT KORVAN_PRECOMPILE)
        return()
    endif()
    cmake_parse_arguments(PARSE_ARGV 1 PRECOMPILE "STAND;QT;TEST" "" "")
    set(headers ${KORVAN_PRECOMPILED_STANDARD})
    foreach(kind STAND QT TEST)
        if(PRECOMPILE_${kind})
            list(APPEND headers ${KORVAN_PRECOMPILED_${kind}})
        endif()
    endforeach()
    target_precompile_headers(${target} PRIVATE ${headers})
endfunction()

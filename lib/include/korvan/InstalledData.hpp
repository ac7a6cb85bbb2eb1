#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>

#include <string>

namespace korvan {

// The data folder of the prefix this library is installed in ("<prefix>/share/korvan"), found
// from the file the library was loaded from: an installed tree works wherever it was unpacked,
// whatever prefix it was built for. The build tree mirrors the installed layout, so a library
// loaded from there finds the build tree's data folder. The folder need not exist. Fails
// (failed_open_file) only when the loader cannot name the library's file.
chip_tools::errcode::errcode_t installed_data_folder(std::string& folder);

} // namespace korvan

#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>

#include <boost/property_tree/ptree.hpp>

#include <string>

namespace korvan {

// Reads the bench configuration at path into tree, within Stand's bounds on its size and
// nesting. Only a regular file (or a link to one) is opened: a pipe or a device could hold
// the read for ever or never end. failed_open_file or wrong_file_format, with why in problem,
// naming the file (and the line, where the text is at fault).
chip_tools::errcode::errcode_t read_configuration_file(const std::string& path,
                                                       boost::property_tree::ptree& tree,
                                                       std::string& problem);

} // namespace korvan

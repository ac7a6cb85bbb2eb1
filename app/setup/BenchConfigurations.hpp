#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>

#include <boost/property_tree/ptree.hpp>

#include <functional>
#include <memory>
#include <string>

namespace korvan {
class Stand;
}

namespace korvan::sim {
class SimulatedBench;
}

namespace korvan::controller {

// How the bench is configured: from the default file, another file, or a tree edited first.
using BenchConfiguration = std::function<chip_tools::errcode::errcode_t(korvan::Stand&)>;
// A change to the parsed configuration before the bench takes it, such as a command line's
// choice of board; the file on disk is not changed.
using ConfigurationEdit = std::function<void(boost::property_tree::ptree&)>;

// The bench configured from the file at path, edited first when an edit is given.
BenchConfiguration configuration_file(const std::string& path, ConfigurationEdit edit = {});

// The same file, edited first when an edit is given, pointed at a simulated lab: its board as
// the USB backend, its firmware and instruments in the parsed tree, its chip locking by the
// tree's limits and register map. The file on disk is not changed.
BenchConfiguration simulated_configuration(const std::string& path,
                                           std::shared_ptr<korvan::sim::SimulatedBench> lab,
                                           ConfigurationEdit edit = {});

} // namespace korvan::controller

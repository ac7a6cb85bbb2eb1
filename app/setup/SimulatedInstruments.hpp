#pragma once

#include <chip_tools/basic/Messager.hpp>

#include <string>

namespace korvan::sim {
class ScpiServer;
class SimulatedBench;
} // namespace korvan::sim

namespace korvan::controller {

// "generator 127.0.0.1:5025": where a simulated instrument listens, as the programs tell it.
std::string listening_line(const std::string& name, const korvan::sim::ScpiServer& instrument);

// Logs where the lab's instruments listen, so that a client such as pyvisa can join in.
void log_simulated_instruments(chip_tools::Messager& log, korvan::sim::SimulatedBench& lab);

} // namespace korvan::controller

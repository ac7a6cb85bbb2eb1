#include "setup/SimulatedInstruments.hpp"

#include <korvan/sim/ScpiServer.hpp>
#include <korvan/sim/SimulatedBench.hpp>

namespace korvan::controller {

std::string listening_line(const std::string& name, const korvan::sim::ScpiServer& instrument)
{
    return name + " " + instrument.address() + ":" + std::to_string(instrument.port());
}

void log_simulated_instruments(chip_tools::Messager& log, korvan::sim::SimulatedBench& lab)
{
    log.message("simulated " + listening_line("generator", lab.generator()));
    log.message("simulated " + listening_line("multimeter", lab.multimeter()));
}

} // namespace korvan::controller

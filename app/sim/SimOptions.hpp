#pragma once

#include "setup/LogOptions.hpp"

#include <korvan/sim/ListenAddress.hpp>

#include <chip_tools/scpi/ServerLimits.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace korvan::simulator {

// What korvan-sim was asked to do on its command line.
struct SimOptions {
    static constexpr std::uint16_t GENERATOR_PORT = 5025;
    static constexpr std::uint16_t MULTIMETER_PORT = 5026;

    enum class Action { serve, help, version, usage_error };

    Action action = Action::serve;
    // Why the command line was refused, for usage_error.
    std::string error;

    korvan::sim::ListenAddress generator{"127.0.0.1", GENERATOR_PORT};
    korvan::sim::ListenAddress multimeter{"127.0.0.1", MULTIMETER_PORT};
    // Both instruments over VXI-11, the generator as inst0 and the multimeter as inst1; the
    // port unset, VXI-11's default or any free one.
    std::string vxi11_address = "127.0.0.1";
    std::optional<std::uint16_t> vxi11_port;
    korvan::controller::LogOptions log;
    // A client that sends and takes nothing this long is dropped; zero: never.
    std::chrono::milliseconds idle_timeout = chip_tools::scpi::ServerLimits::DEFAULT_IDLE_TIMEOUT;
};

// As OptionParser reads a command line; korvan-sim takes no operand. An instrument's address is
// ADDR:PORT with ADDR a loopback address (127.x.x.x, or localhost): the simulated instruments take
// commands from anyone who reaches them, so they stay on this machine. Port 0 is any free port.
SimOptions parse_sim_options(int argc, const char* const argv[]);

// The text --help prints.
std::string sim_usage();

} // namespace korvan::simulator

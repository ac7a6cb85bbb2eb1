#pragma once

#include "setup/LogOptions.hpp"

#include <chip_tools/scpi/ServerLimits.hpp>

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace korvan::serve {

// What korvan-serve was asked to do on its command line.
struct ServeOptions {
    static constexpr std::uint16_t DEFAULT_PORT = 5025; // the LXI raw-socket port

    enum class Action { serve, list, help, version, usage_error };
    Action action = Action::serve;
    // Why the command line was refused, for usage_error.
    std::string error;
    // Unset: the configuration is looked for as korvan-run looks for it.
    std::optional<std::string> config_file;
    bool simulate = false;
    korvan::controller::LogOptions log;
    bool advertise = false;
    std::string address = "127.0.0.1";
    std::uint16_t port = DEFAULT_PORT;
    // VXI-11 listens on address too; unset, on its default port or any free one.
    std::optional<std::uint16_t> vxi11_port;
    // The board to open: its USB port path or serial; unset, the configuration's choice.
    std::optional<std::string> board;
    // A client that sends and takes nothing this long is dropped; zero: never.
    std::chrono::milliseconds idle_timeout = chip_tools::scpi::ServerLimits::DEFAULT_IDLE_TIMEOUT;

    // Whether the address is beyond this machine: anyone who reaches it drives the board.
    bool listens_beyond_loopback() const;
};

// ADDR:PORT (an IPv4 address in numbers or "localhost", a port from 0 to 65535) into address
// and port; why not, when it is none.
std::optional<std::string> parse_listen_address(const std::string& text, std::string& address,
                                                std::uint16_t& port);

// A port from 0 to 65535 into port; why not, when it is none.
std::optional<std::string> parse_port(const std::string& text, std::uint16_t& port);

// Whether an IPv4 address is beyond this machine: anyone who reaches it drives the board.
bool beyond_loopback(const std::string& address);

// As OptionParser reads a command line; korvan-serve takes no operand.
ServeOptions parse_serve_options(int argc, const char* const argv[]);

// The text --help prints.
std::string serve_usage();

} // namespace korvan::serve

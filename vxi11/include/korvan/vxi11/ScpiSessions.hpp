#pragma once

#include <korvan/vxi11/Session.hpp>

#include <chip_tools/scpi/Status.hpp>

#include <functional>
#include <string>
#include <string_view>

namespace korvan::vxi11 {

// Runs one line against an instrument's command tree with a client's status; the replies with
// their line feeds. Called from the server's thread.
using ExecuteLine = std::function<std::string(std::string_view line, chip_tools::scpi::Status&)>;
// Told each error a link's session queues, as a line naming the link.
using ErrorLog = std::function<void(const std::string& line)>;

// Sessions of one SCPI instrument, each with a status of its own.
OpenSession scpi_sessions(ExecuteLine execute, ErrorLog log = {});

} // namespace korvan::vxi11

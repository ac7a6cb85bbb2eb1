#pragma once

#include "setup/OptionParser.hpp"

#include <chrono>
#include <optional>
#include <string>

namespace korvan::controller {

// --idle-timeout SECONDS, for the programs that serve SCPI clients.
OptionParser::Option idle_timeout_option();

// Reads --idle-timeout into timeout when it was given (0: never); the refusal of a value that
// is no whole number of seconds.
std::optional<std::string> read_idle_timeout(const OptionParser::Parsed& parsed,
                                             std::chrono::milliseconds& timeout);

} // namespace korvan::controller

#pragma once

#include "setup/OptionParser.hpp"

#include <chip_tools/basic/Messager.hpp>

#include <optional>
#include <string>
#include <vector>

namespace korvan::controller {

// The log a command line asks for: --log, or --log-level LEVEL, which turns it on as well.
struct LogOptions {
    bool on = false;
    chip_tools::Messager::Verbosity level = chip_tools::Messager::Verbosity::info;
};

// The levels --log-level takes, as the texts name them.
inline const std::string LOG_LEVELS = "error, warning, info or debug";

// The verbosity a level's name stands for; nothing for any other word.
std::optional<chip_tools::Messager::Verbosity> parse_log_level(const std::string& text);

// Why text given to --log-level is refused, for the user.
std::string log_level_refusal(const std::string& text);

// --log and --log-level, for a program's OptionParser.
std::vector<OptionParser::Option> log_options();

// Reads --log and --log-level from what the parser found; the refusal of a level that is none.
std::optional<std::string> read_log_options(const OptionParser::Parsed& parsed, LogOptions& log);

} // namespace korvan::controller

#pragma once

#include "scripts/engine/ScriptEngine.hpp"
#include "setup/LogOptions.hpp"

#include <cstddef>
#include <optional>
#include <string>

namespace korvan::run {

// What korvan-run was asked to do on its command line.
struct RunOptions {
    // list_boards lists the FX2 boards on the bus and runs no script.
    enum class Action { run, list_boards, help, version, usage_error };

    Action action = Action::run;
    // Why the command line was refused, for usage_error.
    std::string error;

    std::string script;
    // Unset: the configuration is looked for (see find_configuration).
    std::optional<std::string> config_file;
    bool simulate = false;
    korvan::controller::LogOptions log;
    // Empty: plot points go nowhere.
    std::string plot_file;
    // The most the script's interpreter may hold, bytes.
    std::size_t script_memory = korvan::script::ScriptEngine::DEFAULT_MEMORY_LIMIT;
};

// Options may come before or after the script, as OptionParser reads them; a script whose name
// starts with "-" comes after "--".
RunOptions parse_run_options(int argc, const char* const argv[]);

// The text --help prints.
std::string run_usage();

} // namespace korvan::run

#include "run/RunOptions.hpp"
#include "scripts/engine/MemorySize.hpp"
#include "setup/ConfigLookup.hpp"

#include <optional>
#include <vector>

namespace korvan::run {

namespace {

RunOptions refuse(const std::string& why)
{
    RunOptions options;
    options.action = RunOptions::Action::usage_error;
    options.error = why;
    return options;
}

} // namespace

RunOptions parse_run_options(int argc, const char* const argv[])
{
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    for (const std::string& argument : arguments) {
        if (argument == "--")
            break;
        if (argument == "--help" || argument == "-h") {
            RunOptions options;
            options.action = RunOptions::Action::help;
            return options;
        }
        if (argument == "--version") {
            RunOptions options;
            options.action = RunOptions::Action::version;
            return options;
        }
    }

    RunOptions options;
    std::vector<std::string> scripts;
    bool options_ended = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (options_ended || argument.size() < 2 || argument.compare(0, 2, "--") != 0) {
            scripts.push_back(argument);
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        std::optional<std::string> value;
        if (equals != std::string::npos)
            value = argument.substr(equals + 1);

        if (name == "--config" || name == "--plot" || name == "--script-memory") {
            const std::string wanted =
                name + (name == "--script-memory" ? " needs a size" : " needs a file name");
            if (!value) {
                if (index + 1 == arguments.size())
                    return refuse(wanted);
                value = arguments[++index];
            }
            if (value->empty())
                return refuse(wanted);
            if (name == "--config") {
                options.config_file = *value;
            } else if (name == "--plot") {
                options.plot_file = *value;
            } else if (const auto bytes = korvan::script::parse_memory_size(*value)) {
                options.script_memory = *bytes;
            } else {
                return refuse(korvan::script::memory_size_refusal(name, *value));
            }
        } else if (name == "--simulate" || name == "--log" || name == "--list-boards") {
            if (value)
                return refuse(name + " takes no value");
            if (name == "--list-boards")
                options.action = RunOptions::Action::list_boards;
            else
                (name == "--simulate" ? options.simulate : options.log) = true;
        } else {
            return refuse("unknown option " + name);
        }
    }
    if (options.action == RunOptions::Action::list_boards) {
        if (!scripts.empty())
            return refuse("--list-boards runs no script, got \"" + scripts.front() + "\"");
        return options;
    }
    if (scripts.empty())
        return refuse("no script given");
    if (scripts.size() > 1)
        return refuse("one script at a time, got \"" + scripts[0] + "\" and \"" + scripts[1] +
                      "\"");
    options.script = scripts.front();
    return options;
}

std::string run_usage()
{
    return std::string(
               "Usage: korvan-run FILE.lua [options]\n"
               "       korvan-run --list-boards [--config FILE] [--simulate] [--log]\n"
               "Runs a Lua bench script on the Korvan bench without a window: each value "
               "the script\nprints is a line on standard output.\n"
               "\n"
               "Options:\n"
               "  --config FILE    bench configuration (default: the first that exists of\n"
               "                   ../config/Stand.xml relative to the working folder,\n"
               "                   $XDG_CONFIG_HOME/korvan/Stand.xml (~/.config when unset) and\n"
               "                   ") +
           korvan::controller::installed_configuration() +
           ")\n"
           "  --simulate       run against the simulated bench: a simulated board and "
           "instruments\n"
           "  --log            write the equipment's log lines to standard error\n"
           "  --list-boards    list the FX2 boards on the bus with the configuration's ids, one a\n"
           "                   line (port path, ids, bus and address, serial), or \"no board\n"
           "                   found\", and connect nothing; a port path or serial listed is\n"
           "                   what the configuration's Board chooses\n"
           "  --plot FILE.csv  write the script's plot points to FILE.csv, one \"series,x,y\" "
           "line each\n"
           "  --script-memory BYTES\n"
           "                   the most memory the script may hold (default 1G); K, M or G\n"
           "                   after the number count KiB, MiB or GiB\n"
           "  --help           show this text\n"
           "  --version        show the version\n"
           "\n"
           "Exit status: 0 the script finished, or the boards were listed (none found too); 1 it\n"
           "failed or was stopped; N the script called os.exit(N) (os.exit(true) 0, "
           "os.exit(false)\n"
           "1); 2 the command line was wrong, the bench could not be configured or connected, or\n"
           "the bus could not be listed; 128+N stopped by signal N (130 for Ctrl-C, 143 for\n"
           "SIGTERM, 129 for SIGHUP), while connecting as while running.\n";
}

} // namespace korvan::run

#include "run/RunOptions.hpp"
#include "scripts/engine/MemorySize.hpp"
#include "setup/ConfigLookup.hpp"

#include <optional>
#include <utility>
#include <vector>

namespace korvan::run {

namespace {

using korvan::controller::OptionParser;

OptionParser run_parser()
{
    std::vector<OptionParser::Option> options{{"--config", "a file name"},
                                              {"--plot", "a file name"},
                                              {"--script-memory", "a size"},
                                              {"--simulate", ""},
                                              {"--list-boards", ""}};
    for (OptionParser::Option& option : korvan::controller::log_options())
        options.push_back(std::move(option));
    return OptionParser(std::move(options));
}

} // namespace

RunOptions parse_run_options(int argc, const char* const argv[])
{
    static const OptionParser parser = run_parser();
    const OptionParser::Parsed parsed = parser.parse(argc, argv);
    if (auto answer = korvan::controller::answered<RunOptions>(parsed))
        return *answer;
    const auto refuse = korvan::controller::refused<RunOptions>;

    RunOptions options;
    options.config_file = parsed.value("--config");
    options.plot_file = parsed.value("--plot").value_or("");
    if (const std::optional<std::string> size = parsed.value("--script-memory")) {
        const std::optional<std::size_t> bytes = korvan::script::parse_memory_size(*size);
        if (!bytes)
            return refuse(korvan::script::memory_size_refusal("--script-memory", *size));
        options.script_memory = *bytes;
    }
    options.simulate = parsed.has("--simulate");
    if (const std::optional<std::string> why = read_log_options(parsed, options.log))
        return refuse(*why);

    const std::vector<std::string>& scripts = parsed.operands;
    if (parsed.has("--list-boards")) {
        if (!scripts.empty())
            return refuse("--list-boards runs no script, got \"" + scripts.front() + "\"");
        options.action = RunOptions::Action::list_boards;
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
               "Runs a Lua bench script on the Korvan bench without a window: each print "
               "of the script\nis a line on standard output (held back 50 ms at most into a "
               "pipe or a file).\n"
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
           "  --log-level LEVEL\n"
           "                   how much the log writes: error, warning, info (the default) or\n"
           "                   debug; turns the log on as --log does\n"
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
           "A script whose name starts with \"-\" is given after \"--\".\n"
           "\n"
           "Exit status: 0 the script finished, or the boards were listed (none found too); 1 it\n"
           "failed or was stopped; N the script called os.exit(N) (os.exit(true) 0, "
           "os.exit(false)\n"
           "1); 2 the bench could not be configured or connected, the bus could not be "
           "listed, or\n"
           "standard output or the plot file could not be written; 64 the command line was "
           "wrong;\n"
           "128+N stopped by signal N (130 for Ctrl-C, 143 for SIGTERM, 129 for SIGHUP, 141 for\n"
           "SIGPIPE, also when the reader of standard output has gone), while connecting as "
           "while\n"
           "running.\n";
}

} // namespace korvan::run

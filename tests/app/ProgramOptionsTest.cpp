// The command lines of korvan-run, korvan-serve and korvan-sim through their parse functions.

#include "CommandLineArguments.hpp"
#include "run/RunOptions.hpp"
#include "serve/ServeOptions.hpp"
#include "sim/SimOptions.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using Verbosity = chip_tools::Messager::Verbosity;

namespace {

// A command line of korvan-serve or korvan-sim, and what its parse function must make of it.
template <typename Options> struct CommandLineCase {
    std::vector<std::string> arguments;
    typename Options::Action action;
    std::string error;
    bool log = false;
    Verbosity level = Verbosity::info;
};

template <typename Options> void expect_parsed(Options (*parse)(int, const char* const[]),
                                               const std::vector<CommandLineCase<Options>>& cases)
{
    for (const CommandLineCase<Options>& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        const Options options = parse_arguments(parse, c.arguments);
        EXPECT_EQ(options.action, c.action);
        EXPECT_EQ(options.error, c.error);
        EXPECT_EQ(options.log.on, c.log);
        EXPECT_EQ(options.log.level, c.level);
    }
}

} // namespace

TEST(RunOptions, CommandLines)
{
    using korvan::run::RunOptions;
    using Action = RunOptions::Action;
    struct Case {
        std::vector<std::string> arguments;
        Action action;
        std::string error_or_script;
        bool log = false;
        Verbosity level = Verbosity::info;
    };
    const Case cases[] = {
        {{"-V"}, Action::usage_error, "unknown option -V"},
        {{"a.lua", "-x"}, Action::usage_error, "unknown option -x"},
        {{"a.lua", "--simulated"}, Action::usage_error, "unknown option --simulated"},
        {{"a.lua", "--bogus", "--help"}, Action::help, ""},
        {{"-V", "--version"}, Action::version, ""},
        {{"--", "-V"}, Action::run, "-V"},
        {{"--simulate", "--", "-x.lua"}, Action::run, "-x.lua"},
        {{"-"}, Action::run, "-"},
        {{"--", "a.lua", "--log"},
         Action::usage_error,
         "one script at a time, got \"a.lua\" and "
         "\"--log\""},
        {{"--simulate"}, Action::usage_error, "no script given"},
        {{"a.lua", "--config"}, Action::usage_error, "--config needs a file name"},
        {{"a.lua", "--plot="}, Action::usage_error, "--plot needs a file name"},
        {{"a.lua", "--script-memory"}, Action::usage_error, "--script-memory needs a size"},
        {{"a.lua", "--list-boards=1"}, Action::usage_error, "--list-boards takes no value"},
        {{"a.lua", "--log"}, Action::run, "a.lua", true},
        {{"a.lua", "--log-level", "debug"}, Action::run, "a.lua", true, Verbosity::debug},
        {{"--log-level=error", "a.lua"}, Action::run, "a.lua", true, Verbosity::error},
        {{"a.lua", "--log-level"},
         Action::usage_error,
         "--log-level needs error, warning, info or debug"},
        {{"a.lua", "--log-level=loud"},
         Action::usage_error,
         "--log-level takes error, warning, info or debug, not \"loud\""},
        {{"--list-boards", "--log-level", "warning"},
         Action::list_boards,
         "",
         true,
         Verbosity::warning},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        const RunOptions options = parse_arguments(korvan::run::parse_run_options, c.arguments);
        EXPECT_EQ(options.action, c.action);
        EXPECT_EQ(c.action == Action::usage_error ? options.error : options.script,
                  c.error_or_script);
        EXPECT_EQ(options.log.on, c.log);
        EXPECT_EQ(options.log.level, c.level);
    }
}

TEST(ServeOptions, CommandLines)
{
    using korvan::serve::ServeOptions;
    using Action = ServeOptions::Action;
    expect_parsed<ServeOptions>(
        korvan::serve::parse_serve_options,
        {
            {{"-V"}, Action::usage_error, "unknown option -V"},
            {{"-s"}, Action::usage_error, "unknown option -s"},
            {{"--port", "5025"}, Action::usage_error, "unknown option --port"},
            {{"-"}, Action::usage_error, "unexpected argument \"-\""},
            {{"--", "--list"}, Action::usage_error, "unexpected argument \"--list\""},
            {{"serve", "--help"}, Action::help, ""},
            {{"--listen"}, Action::usage_error, "--listen needs ADDR:PORT"},
            {{"--listen", "127.0.0.1"},
             Action::usage_error,
             "--listen: \"127.0.0.1\" is no ADDR:PORT"},
            {{"--vxi11-port", "65536"},
             Action::usage_error,
             "--vxi11-port: \"65536\" is no port (0 to 65535)"},
            {{"--advertise=1"}, Action::usage_error, "--advertise takes no value"},
            {{"--log-level=info"}, Action::serve, "", true},
            {{"--list", "--log-level", "error"}, Action::list, "", true, Verbosity::error},
            {{"--log-level", "trace"},
             Action::usage_error,
             "--log-level takes error, warning, info or debug, not \"trace\""},
        });
}

TEST(SimOptions, CommandLines)
{
    using korvan::simulator::SimOptions;
    using Action = SimOptions::Action;
    expect_parsed<SimOptions>(
        korvan::simulator::parse_sim_options,
        {
            {{"-V"}, Action::usage_error, "unknown option -V"},
            {{"--simulate"}, Action::usage_error, "unknown option --simulate"},
            {{"-"}, Action::usage_error, "unexpected argument \"-\""},
            {{"--generator"}, Action::usage_error, "--generator needs ADDR:PORT"},
            {{"--multimeter="}, Action::usage_error, "--multimeter needs ADDR:PORT"},
            {{"--multimeter", "10.0.0.1:5026"},
             Action::usage_error,
             "--multimeter: 10.0.0.1 is no loopback address (127.x.x.x or localhost)"},
            {{"--log-level", "debug"}, Action::serve, "", true, Verbosity::debug},
            {{"--log", "--log-level=warn"},
             Action::usage_error,
             "--log-level takes error, warning, info or debug, not \"warn\""},
            {{"--generator", "nowhere", "-h"}, Action::help, ""},
            {{"--vxi11", "192.0.2.1:1024"},
             Action::usage_error,
             "--vxi11: 192.0.2.1 is no loopback address (127.x.x.x or localhost)"},
        });

    const SimOptions addresses =
        parse_arguments(korvan::simulator::parse_sim_options,
                        {"--generator=localhost:0", "--multimeter", "127.0.0.2:7"});
    EXPECT_EQ(addresses.generator.address, "127.0.0.1");
    EXPECT_EQ(addresses.generator.port, 0);
    EXPECT_EQ(addresses.multimeter.address, "127.0.0.2");
    EXPECT_EQ(addresses.multimeter.port, 7);
    // VXI-11's port unset: its default, or any free one when that is taken.
    EXPECT_EQ(addresses.vxi11_port, std::nullopt);
    const SimOptions vxi11 =
        parse_arguments(korvan::simulator::parse_sim_options, {"--vxi11", "127.0.0.3:0"});
    EXPECT_EQ(vxi11.vxi11_address, "127.0.0.3");
    EXPECT_EQ(vxi11.vxi11_port, 0);
}

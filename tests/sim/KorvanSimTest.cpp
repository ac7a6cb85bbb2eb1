#include "support/ChildProcess.hpp"

#include <korvan/sim/SimulatedChip.hpp>
#include <korvan/sim/SimulatedGenerator.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ::testing::HasSubstr;

const std::string TRY_HELP = "\nTry 'korvan-sim --help'.\n";

ChildProcess::Result run(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), KORVAN_SIM);
    ChildProcess child(arguments);
    return child.finish();
}

TEST(KorvanSim, RefusesBadCommandLines)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* error;
    };
    const Case cases[] = {
        {{"--generator"}, "--generator needs ADDR:PORT"},
        {{"--multimeter=5026"}, "--multimeter: \"5026\" is no ADDR:PORT"},
        {{"--generator", "127.0.0.1:"}, "--generator: \"127.0.0.1:\" is no ADDR:PORT"},
        {{"--generator", "10.1.2.3:5025"},
         "--generator: 10.1.2.3 is no loopback address (127.x.x.x or localhost)"},
        {{"--generator", "0.0.0.0:5025"},
         "--generator: 0.0.0.0 is no loopback address (127.x.x.x or localhost)"},
        {{"--multimeter", "127.0.0.1:65536"}, "--multimeter: \"65536\" is no port (0 to 65535)"},
        {{"--multimeter", "127.0.0.1:-1"}, "--multimeter: \"-1\" is no port (0 to 65535)"},
        {{"--log=yes"}, "--log takes no value"},
        {{"--simulate"}, "unknown option --simulate"},
        {{"generator"}, "unexpected argument \"generator\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const ChildProcess::Result result = run(c.arguments);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "korvan-sim: " + std::string(c.error) + TRY_HELP);
    }
}

TEST(KorvanSim, APortTakenEndsItWithOneAndNamesTheInstrument)
{
    korvan::sim::SimulatedChip chip;
    korvan::sim::SimulatedGenerator taken(chip);
    const std::string port = std::to_string(taken.port());
    const ChildProcess::Result result =
        run({"--generator", "127.0.0.1:0", "--multimeter", "localhost:" + port});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "korvan-sim: multimeter: listen on 127.0.0.1:" + port + ": Address already in use\n");
}

TEST(KorvanSim, HelpNamesTheDefaultsAndVersionTheVersion)
{
    const ChildProcess::Result help = run({"--generator", "nonsense", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, HasSubstr("(default 127.0.0.1:5025)"));
    EXPECT_THAT(help.out, HasSubstr("(default 127.0.0.1:5026)"));
    const ChildProcess::Result version = run({"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "korvan-sim " KORVAN_VERSION "\n");
}

} // namespace

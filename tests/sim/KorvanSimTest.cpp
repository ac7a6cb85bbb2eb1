#include "lib/support/CollectingMessager.hpp"
#include "support/ChildProcess.hpp"
#include "support/ScpiClient.hpp"

#include <chip_tools/basic/ScopedGlobalMessager.hpp>
#include <korvan/Stand.hpp>

#include <korvan/sim/SimulatedChip.hpp>
#include <korvan/sim/SimulatedGenerator.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <thread>

#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

using ::testing::Contains;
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
        {{"-V"}, "unknown option -V"},
        {{"--generator="}, "--generator needs ADDR:PORT"},
        {{"--log-level=warn"}, "--log-level takes error, warning, info or debug, not \"warn\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const ChildProcess::Result result = run(c.arguments);
        EXPECT_EQ(result.status, 64);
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

// --log-level turns the log on by itself; the commands it logs are info lines, which warning
// and error leave out. The log line of a command is written before its reply.
TEST(KorvanSim, LogLevelSetsWhatTheLogWrites)
{
    const std::pair<const char*, bool> cases[] = {
        {"error", false}, {"warning", false}, {"info", true}, {"debug", true}};
    for (const auto& [level, logged] : cases) {
        SCOPED_TRACE(level);
        ChildProcess sim({KORVAN_SIM, "--generator", "127.0.0.1:0", "--multimeter", "127.0.0.1:0",
                          "--log-level", level});
        const auto port = sim.wait_for_line_starting("generator 127.0.0.1:");
        ASSERT_TRUE(port) << "korvan-sim printed no port";
        korvan::sim::testing::ScpiClient client(static_cast<std::uint16_t>(std::stoul(*port)));
        EXPECT_EQ(client.ask("*IDN?"), "Simulated,RF Generator,0,1.0");
        sim.send(SIGTERM);
        const ChildProcess::Result result = sim.finish();
        EXPECT_EQ(result.status, 0);
        if (logged) {
            EXPECT_THAT(result.err, HasSubstr(":MESSAGE:generator: received \"*IDN?\"\n"));
        } else {
            EXPECT_EQ(result.err, "");
        }
    }
}

// The processor time the process has used so far, in clock ticks (/proc/PID/stat's utime and
// stime); -1 when it cannot be read.
long cpu_ticks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The fields after the command's name in parentheses, which may hold spaces.
    const std::size_t after_name = text.rfind(')');
    if (after_name == std::string::npos)
        return -1;
    std::istringstream fields(text.substr(after_name + 2));
    std::string field;
    for (int i = 3; i < 14; ++i)
        fields >> field; // state to cmajflt
    long user = 0;
    long system = 0;
    fields >> user >> system;
    return fields ? user + system : -1;
}

// Out of descriptors, korvan-sim rests instead of spinning on the client it cannot accept, and
// takes it once a descriptor is free again.
TEST(KorvanSim, OutOfDescriptorsItWaitsIdleAndServesOnceOneIsFree)
{
    constexpr int CLIENTS = 16;
    // Enough for the program and a few clients, not for all of them. In a sanitized build the
    // leak check at exit is left out here: starved of descriptors, it now and then reports 64
    // bytes of the C++ runtime's own; every other test of the program keeps it.
    ChildProcess sim({"/bin/sh", "-c",
                      std::string("ulimit -n 24 && ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}"
                                  "detect_leaks=0\" exec ") +
                          KORVAN_SIM + " --generator 127.0.0.1:0 --multimeter 127.0.0.1:0 --log"});
    const auto port = sim.wait_for_line_starting("generator 127.0.0.1:");
    ASSERT_TRUE(port) << "korvan-sim printed no port";
    std::vector<std::unique_ptr<korvan::sim::testing::ScpiClient>> clients;
    for (int i = 0; i < CLIENTS; ++i) {
        clients.push_back(std::make_unique<korvan::sim::testing::ScpiClient>(
            static_cast<std::uint16_t>(std::stoul(*port))));
        ASSERT_TRUE(clients.back()->send_line("*IDN?"));
    }
    ASSERT_TRUE(sim.wait_for_error("out of descriptors"));

    // A second of starving: spinning, it would use all of it.
    const long before = cpu_ticks(sim.pid());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long used = cpu_ticks(sim.pid()) - before;
    ASSERT_GE(before, 0);
    EXPECT_LT(used, ::sysconf(_SC_CLK_TCK) / 5) << "ticks used while starved";

    // The last one came last: it waits behind the others the server could not take.
    clients.erase(clients.begin(), clients.end() - 1);
    EXPECT_EQ(clients.back()->read_line(std::chrono::seconds(20)),
              "Simulated,RF Generator,0,1.0\n");
    sim.send(SIGTERM);
    const ChildProcess::Result ended = sim.finish();
    EXPECT_EQ(ended.status, 0) << ended.err;
}

// The bench's own drivers against korvan-sim, checking errors as the shipped configuration
// does: the identity is asked, and a frequency beyond the generator's range fails with the
// generator's own words while the bench goes on.
TEST(KorvanSim, TheBenchHearsTheSimulatedGeneratorRefuse)
{
    using namespace chip_tools::errcode;
    ChildProcess sim({KORVAN_SIM, "--generator", "127.0.0.1:0", "--multimeter", "127.0.0.1:0"});
    const auto generator_port = sim.wait_for_line_starting("generator 127.0.0.1:");
    const auto multimeter_port = sim.wait_for_line_starting("multimeter 127.0.0.1:");
    ASSERT_TRUE(generator_port && multimeter_port) << "korvan-sim printed no ports";
    boost::property_tree::ptree config;
    ASSERT_EQ(korvan::Stand::read_configuration(KORVAN_CONFIG_DIR "/Stand.xml", config), success);
    config.put("stand.EvalBoard.<xmlattr>.IsUsed", 0);
    for (const auto& [element, port] : {std::pair{"AgilentGenerator", *generator_port},
                                        std::pair{"KeithleyMultimeter", *multimeter_port}}) {
        config.put(std::string("stand.") + element + ".<xmlattr>.IsUsed", 1);
        config.put(std::string("stand.") + element + ".Address", "127.0.0.1");
        config.put(std::string("stand.") + element + ".Port", port);
    }

    CollectingMessager log{":", "T"};
    chip_tools::ScopedGlobalMessager logging(log);
    korvan::Stand& stand = *korvan::Stand::instance();
    ASSERT_EQ(stand.configure(config), success);
    ASSERT_EQ(stand.connect(), success);
    EXPECT_EQ(stand.generator_state().identity, "Simulated,RF Generator,0,1.0");
    EXPECT_EQ(stand.multimeter_state().identity, "Simulated,Multimeter,0,1.0");
    EXPECT_EQ(stand.set_frequency(100.0), success);
    EXPECT_EQ(stand.set_frequency(6000.5), device_io_failed);
    EXPECT_EQ(stand.set_level(-110.5), device_io_failed);
    EXPECT_EQ(stand.gen_power(true), success);
    stand.disconnect();
    for (const char* line : {"T:ERROR:AgilentGenerator:generator refused :FREQ 6000.5 MHz: "
                             "-222,\"Data out of range\"",
                             "T:ERROR:AgilentGenerator:generator refused :POW:AMPL -110.5 dBm: "
                             "-222,\"Data out of range\""})
        EXPECT_THAT(log.lines, Contains(line));
    EXPECT_EQ(stand.generator_setting().frequency_mhz, 100.0);
    EXPECT_EQ(stand.generator_setting().output, true);
}

} // namespace

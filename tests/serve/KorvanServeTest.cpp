#include "setup/ConfigLookup.hpp"
#include "support/ChildProcess.hpp"
#include "support/FullListener.hpp"
#include "support/LeasedFile.hpp"
#include "support/PlacedFile.hpp"
#include "support/RecordingLab.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/ScpiClient.hpp"
#include "support/TempFolder.hpp"
#include "support/WaitUntil.hpp"

#include <korvan/Stand.hpp>
#include <korvan/sim/SimulatedBench.hpp>
#include <korvan/sim/SimulatedMultimeter.hpp>

#include <boost/property_tree/xml_parser.hpp>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <functional>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

using korvan::sim::testing::ScpiClient;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

namespace {

const std::string SHIPPED_CONFIG = std::string(KORVAN_CONFIG_DIR) + "/Stand.xml";
const std::string TRY_HELP = "\nTry 'korvan-serve --help'.\n";
const std::string DISCONNECTED = ":MESSAGE:stand:Disconnected successfully\n";
const std::string IDENTITY = std::string("Korvan,simulated,0x17,") + KORVAN_VERSION;

// A loopback port held for the test's duration, so nobody else gets it: listening (taken), or
// only bound, where a connect is refused.
class HeldPort {
public:
    explicit HeldPort(bool listening)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        if (listening) {
            EXPECT_EQ(::listen(socket_, 1), 0);
        }
        EXPECT_EQ(::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = std::to_string(ntohs(address.sin_port));
    }
    ~HeldPort() { ::close(socket_); }

    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;

    const std::string& port() const { return port_; }

private:
    int socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::string port_;
};

class KorvanServe : public ::testing::Test {
protected:
    static std::vector<std::string> command(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> line{KORVAN_SERVE};
        line.insert(line.end(), arguments.begin(), arguments.end());
        return line;
    }

    // korvan-serve with these arguments, run to its end.
    static ChildProcess::Result run(const std::vector<std::string>& arguments,
                                    const std::string& folder = "")
    {
        ChildProcess child(command(arguments), folder);
        ChildProcess::Result result = child.finish();
        EXPECT_TRUE(result.ended) << "korvan-serve did not end";
        return result;
    }

    // The shipped configuration with edits, written into the test's folder.
    std::string edited_config(const std::string& name,
                              const std::function<void(boost::property_tree::ptree&)>& edit)
    {
        boost::property_tree::ptree config;
        EXPECT_EQ(korvan::Stand::read_configuration(SHIPPED_CONFIG, config),
                  chip_tools::errcode::success);
        edit(config);
        const std::string path = folder_.path(name);
        boost::property_tree::write_xml(path, config);
        return path;
    }

    TempFolder folder_;
};

// The port korvan-serve says it serves on, once it does.
std::optional<std::uint16_t> serving_port(ChildProcess& child, const std::string& address)
{
    const auto port = child.wait_for_line_starting("Serving on " + address + ":");
    if (!port)
        return std::nullopt;
    return static_cast<std::uint16_t>(std::stoul(*port));
}

const std::vector<std::string> SIMULATED = {"--simulate", "--config", SHIPPED_CONFIG, "--listen",
                                            "127.0.0.1:0"};

TEST_F(KorvanServe, RefusesBadCommandLines)
{
    struct Case {
        std::vector<std::string> arguments;
        const char* error;
    };
    const Case cases[] = {
        {{"--listen"}, "--listen needs ADDR:PORT"},
        {{"--listen="}, "--listen needs ADDR:PORT"},
        {{"--listen=127.0.0.1"}, "--listen: \"127.0.0.1\" is no ADDR:PORT"},
        {{"--listen", ":5025"}, "--listen: \":5025\" is no ADDR:PORT"},
        {{"--listen", "127.0.0.1:"}, "--listen: \"127.0.0.1:\" is no ADDR:PORT"},
        {{"--listen", "lab.example:5025"}, "--listen: \"lab.example\" is no IPv4 address"},
        {{"--listen", "[::1]:5025"}, "--listen: \"[::1]\" is no IPv4 address"},
        {{"--listen", "127.0.0.1:65536"}, "--listen: \"65536\" is no port (0 to 65535)"},
        {{"--listen", "127.0.0.1:-1"}, "--listen: \"-1\" is no port (0 to 65535)"},
        {{"--listen", "127.0.0.1:99999999999999999999"},
         "--listen: \"99999999999999999999\" is no port (0 to 65535)"},
        {{"--config"}, "--config needs a file name"},
        {{"--config="}, "--config needs a file name"},
        {{"--board"}, "--board needs a port path or serial"},
        {{"--simulate=yes"}, "--simulate takes no value"},
        {{"--log=1"}, "--log takes no value"},
        {{"--list=all"}, "--list takes no value"},
        {{"--port", "5025"}, "unknown option --port"},
        {{"--simulate", "serve"}, "unexpected argument \"serve\""},
        {{"-"}, "unexpected argument \"-\""},
        {{"-s"}, "unknown option -s"},
        {{"--simulate", "-V"}, "unknown option -V"},
        {{"--log-level"}, "--log-level needs error, warning, info or debug"},
        {{"--log-level=loud"}, "--log-level takes error, warning, info or debug, not \"loud\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        const ChildProcess::Result result = run(c.arguments);
        EXPECT_EQ(result.status, 64);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, "korvan-serve: " + std::string(c.error) + TRY_HELP);
    }
}

TEST_F(KorvanServe, HelpWinsOverEverythingAndVersionNamesTheVersion)
{
    const ChildProcess::Result help = run({"--listen", "nowhere", "--help", "--bogus"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_THAT(help.out, StartsWith("Usage: korvan-serve [options]\n"));
    EXPECT_THAT(help.out, HasSubstr("(default 127.0.0.1:5025)"));
    EXPECT_THAT(help.out, HasSubstr(korvan::controller::installed_configuration()));
    EXPECT_THAT(help.out, HasSubstr("143 for SIGTERM"));
    EXPECT_EQ(run({"-h"}).out, help.out);
    const ChildProcess::Result version = run({"--simulate", "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "korvan-serve " KORVAN_VERSION "\n");
    EXPECT_EQ(version.err, "");
}

// The port is found taken once the bench is connected: it ends with 1, says why, and leaves
// the bench disconnected.
TEST_F(KorvanServe, APortTakenEndsItWithOne)
{
    const HeldPort taken(true);
    std::vector<std::string> arguments = SIMULATED;
    arguments.back() = "localhost:" + taken.port();
    arguments.push_back("--log");
    const ChildProcess::Result result = run(arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    const std::string why =
        "\nkorvan-serve: listen on 127.0.0.1:" + taken.port() + ": Address already in use\n";
    EXPECT_THAT(result.err, HasSubstr(why));
    EXPECT_THAT(result.err.substr(result.err.find(why)), HasSubstr(DISCONNECTED));
}

TEST_F(KorvanServe, ListeningBeyondLoopbackIsWarnedOf)
{
    std::vector<std::string> arguments = SIMULATED;
    arguments.back() = "0.0.0.0:0";
    ChildProcess child(command(arguments));
    const auto port = serving_port(child, "0.0.0.0");
    ASSERT_TRUE(port) << "korvan-serve did not serve";
    EXPECT_TRUE(child.wait_for_error("korvan-serve: warning: listening on 0.0.0.0: anyone who "
                                     "can reach port " +
                                     std::to_string(*port) + " can drive the board\n"));
    ScpiClient client(*port);
    EXPECT_EQ(client.ask("*IDN?"), IDENTITY);
    child.send(SIGTERM);
    EXPECT_EQ(child.finish().status, 143);
}

// A signal while serving, with clients connected and one of them mid-line, ends it with
// 128 + the signal's number, the clients closed and the bench disconnected.
TEST_F(KorvanServe, SignalsWhileServingEndItWithTheBenchDisconnected)
{
    const std::pair<int, int> cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (const auto& [signal, status] : cases) {
        SCOPED_TRACE(strsignal(signal));
        std::vector<std::string> arguments = SIMULATED;
        arguments.push_back("--log");
        ChildProcess child(command(arguments));
        const auto port = serving_port(child, "127.0.0.1");
        ASSERT_TRUE(port) << "korvan-serve did not serve";
        ScpiClient idle(*port);
        ScpiClient typing(*port);
        EXPECT_EQ(idle.ask("*IDN?"), IDENTITY);
        EXPECT_TRUE(typing.send("REG lfm1,"));
        child.send(signal);
        const ChildProcess::Result result = child.finish();
        ASSERT_TRUE(result.ended) << "the signal did not stop korvan-serve";
        EXPECT_EQ(result.status, status);
        EXPECT_THAT(result.out, StartsWith("Serving on 127.0.0.1:" + std::to_string(*port) +
                                           "\nServing VXI-11 on 127.0.0.1:"));
        EXPECT_THAT(result.err, HasSubstr(DISCONNECTED));
        EXPECT_THAT(result.err, Not(HasSubstr("warning")));
        EXPECT_EQ(idle.read_to_end(), "");
        EXPECT_EQ(typing.read_to_end(), "");
    }
}

// A client's query waiting for an instrument that never answers does not hold the stop for
// the instrument's Timeout: the disconnect ends it.
TEST_F(KorvanServe, ASignalEndsAQueryWaitingForAnInstrument)
{
    // In this process, so that its multimeter can be made silent.
    korvan::sim::SimulatedBench lab;
    record_instruments(lab);
    lab.multimeter().set_fault(korvan::sim::ServerFault::silent);
    const std::string silent = edited_config("silent.xml", [&](auto& config) {
        lab.configure(config);
        config.put("stand.EvalBoard.<xmlattr>.IsUsed", 0);
        config.put("stand.KeithleyMultimeter.Timeout", 600000);
        // Its identity is not asked: the connect would wait for it instead of the query.
        config.put("stand.KeithleyMultimeter.<xmlattr>.CheckErrors", 0);
    });
    ChildProcess child(command({"--config", silent, "--listen", "127.0.0.1:0", "--log"}));
    const auto port = serving_port(child, "127.0.0.1");
    ASSERT_TRUE(port) << "korvan-serve did not serve";
    ScpiClient client(*port);
    ASSERT_TRUE(client.send_line("MEAS:CURR?"));
    ASSERT_TRUE(wait_until([&] { return !lab.multimeter().commands().empty(); }));
    child.send(SIGTERM);
    const ChildProcess::Result result = child.finish();
    ASSERT_TRUE(result.ended) << "the query held korvan-serve";
    EXPECT_EQ(result.status, 143);
    EXPECT_THAT(result.err, HasSubstr(DISCONNECTED));
}

// An instrument's failure reaches the client's error queue with its reason; a meter that
// went away answers again once it is back, with no reconnect of the bench.
TEST_F(KorvanServe, InstrumentFailuresSayWhyAndALostMeterComesBack)
{
    korvan::sim::SimulatedBench lab;
    const std::string config = edited_config("lab.xml", [&](auto& config) {
        lab.configure(config);
        config.put("stand.EvalBoard.<xmlattr>.IsUsed", 0);
        config.put("stand.KeithleyMultimeter.Timeout", 100);
    });
    ChildProcess child(command({"--config", config, "--listen", "127.0.0.1:0"}));
    const auto port = serving_port(child, "127.0.0.1");
    ASSERT_TRUE(port) << "korvan-serve did not serve";
    ScpiClient client(*port);
    EXPECT_EQ(client.ask("SOUR:POW 25;:SYST:ERR?"),
              "-240,\"Hardware error;generator refused :POW:AMPL 25 dBm: -222,\"\"Data out of "
              "range\"\"\"");

    const std::string meter =
        lab.multimeter().address() + ":" + std::to_string(lab.multimeter().port());
    lab.multimeter().set_fault(korvan::sim::ServerFault::silent);
    EXPECT_EQ(client.ask("MEAS:CURR?;:SYST:ERR?"),
              "-240,\"Hardware error;multimeter: MEAS:CURR:DC?: no reply from " + meter +
                  " within 100 ms\"");
    lab.multimeter().set_fault(korvan::sim::ServerFault::refuse);
    EXPECT_THAT(client.ask("MEAS:CURR?;:SYST:ERR?").value_or(""),
                HasSubstr("could not reconnect: " + meter + ": Connection refused"));
    lab.multimeter().set_fault(korvan::sim::ServerFault::none);
    EXPECT_TRUE(wait_until(
        [&] {
            const std::string reply = client.ask("MEAS:CURR?;:SYST:ERR?").value_or("");
            return reply.find(";0,\"No error\"") != std::string::npos;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(20)));
    child.send(SIGTERM);
    EXPECT_EQ(child.finish().status, 143);
}

// A signal while the bench connects gives the connect up at once: nothing is served.
TEST_F(KorvanServe, ASignalDuringTheConnectEndsItBeforeServing)
{
    // The board left out; the multimeter never answers the handshake, and would be waited for
    // ten minutes.
    FullListener multimeter;
    const std::string stalled = edited_config("stalled.xml", [&](auto& config) {
        config.put("stand.EvalBoard.<xmlattr>.IsUsed", 0);
        config.put("stand.KeithleyMultimeter.<xmlattr>.IsUsed", 1);
        config.put("stand.KeithleyMultimeter.Address", "127.0.0.1");
        config.put("stand.KeithleyMultimeter.Port", multimeter.port());
        config.put("stand.KeithleyMultimeter.Timeout", 600000);
    });
    ChildProcess child(command({"--config", stalled, "--listen", "127.0.0.1:0", "--log"}));
    ASSERT_TRUE(child.wait_for_error("KeithleyMultimeter:connecting to 127.0.0.1:" +
                                     std::to_string(multimeter.port())));
    child.send(SIGINT);
    const ChildProcess::Result result = child.finish();
    ASSERT_TRUE(result.ended) << "the connect held korvan-serve";
    EXPECT_EQ(result.status, 130);
    EXPECT_EQ(result.out, "");
    EXPECT_THAT(result.err, HasSubstr(DISCONNECTED));
}

// A signal while the configuration is read ends it at once, however long the read would hold
// it: here the file cannot be opened until this process lets it go.
TEST_F(KorvanServe, ASignalWhileTheConfigurationIsReadEndsIt)
{
    const std::string config = folder_.path("leased.xml");
    const LeasedFile leased(config, TempFolder::read(SHIPPED_CONFIG));
    if (!leased.held())
        GTEST_SKIP() << "the file system grants no lease on " << config;
    ChildProcess child(command({"--config", config, "--listen", "127.0.0.1:0"}));
    ASSERT_TRUE(wait_until([&] { return leased.opener_waiting(); }, ChildProcess::GENEROUS));
    child.send(SIGTERM);
    const ChildProcess::Result result = child.finish();
    ASSERT_TRUE(result.ended) << "the read held korvan-serve";
    EXPECT_EQ(result.status, 143);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
}

// Each reason reaches standard error; nothing is served.
TEST_F(KorvanServe, ABenchThatCannotBeSetUpEndsItWithTwo)
{
    const HeldPort refusing(false);
    const std::string unreachable = edited_config("unreachable.xml", [&](auto& config) {
        config.put("stand.EvalBoard.<xmlattr>.IsUsed", 0);
        config.put("stand.AgilentGenerator.<xmlattr>.IsUsed", 1);
        config.put("stand.AgilentGenerator.Address", "127.0.0.1");
        config.put("stand.AgilentGenerator.Port", refusing.port());
    });
    const std::string folder = folder_.path("folder");
    std::filesystem::create_directories(folder);
    const std::string not_xml = folder_.write("not.xml", "Stand: yes\n");
    // No configuration where it is looked for: none in the working folder's ../config, none of
    // the user's.
    const std::string work = folder_.path("work");
    std::filesystem::create_directories(work);
    const ScopedVariable xdg("XDG_CONFIG_HOME", folder_.path("xdg"));
    const std::string installed = korvan::controller::installed_configuration();

    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::string err; // the whole of standard error, or its start where the parser speaks
    };
    std::vector<Case> cases = {
        {"missing configuration",
         {"--simulate", "--config", "/nonexistent/Stand.xml"},
         "korvan-serve: couldn't configure the bench from /nonexistent/Stand.xml: failed open "
         "file\nkorvan-serve: stand: cannot open the configuration file "
         "/nonexistent/Stand.xml\n"},
        {"a folder for a configuration",
         {"--simulate", "--config", folder},
         "korvan-serve: couldn't configure the bench from " + folder +
             ": failed open file\nkorvan-serve: stand: the configuration file " + folder +
             " is not a regular file but a folder\n"},
        {"configuration that is no XML",
         {"--config", not_xml},
         "korvan-serve: couldn't configure the bench from " + not_xml +
             ": wrong file format\nkorvan-serve: stand: configuration file " + not_xml +
             ", line 1: "},
        {"instrument that refuses the connection",
         {"--config", unreachable, "--listen", "127.0.0.1:0"},
         "korvan-serve: couldn't connect the bench: couldnt connect\nkorvan-serve: "
         "stand.AgilentGenerator: 127.0.0.1:" +
             refusing.port() + ": Connection refused\n"},
        {"a board that is not there",
         {"--simulate", "--config", SHIPPED_CONFIG, "--board", "9-9", "--listen", "127.0.0.1:0"},
         "korvan-serve: couldn't connect the bench: couldnt connect\nkorvan-serve: "
         "stand.EvalBoard.fx2: no board at USB port 9-9; found 1-1 04b4:8613\n"},
    };
    // An installed configuration is always found.
    if (!std::filesystem::exists(installed))
        cases.push_back({"no configuration anywhere",
                         {"--simulate"},
                         "korvan-serve: couldn't configure the bench: failed open file\n"
                         "korvan-serve: stand: no configuration file found; tried "
                         "../config/Stand.xml, " +
                             folder_.path("xdg/korvan/Stand.xml") + ", " + installed + "\n"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ChildProcess::Result result = run(c.arguments, work);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err.substr(0, c.err.size()), c.err);
        if (c.err.back() == '\n') {
            EXPECT_EQ(result.err, c.err);
        }
    }
}

// A configuration in the working folder's ../config that other users can write to is passed
// over with the reason on standard error, and the user's own configures the bench.
TEST_F(KorvanServe, PlantedConfigurationIsPassedOverWithAWarning)
{
    const std::string work = folder_.path("work");
    std::filesystem::create_directories(work);
    const std::string planted = folder_.path("config/Stand.xml");
    place_file(folder_.write("planted.xml", "planted, and no XML"), planted, 0666);
    place_file(SHIPPED_CONFIG, folder_.path("xdg/korvan/Stand.xml"));
    const ScopedVariable xdg("XDG_CONFIG_HOME", folder_.path("xdg"));

    const ChildProcess::Result result = run({"--simulate", "--list"}, work);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_THAT(result.out, HasSubstr("1-1"));
    EXPECT_EQ(result.err, "korvan-serve: warning: not using " + planted +
                              ": it is writable by other users (mode 0666)\n");
}

} // namespace

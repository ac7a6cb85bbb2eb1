// korvan-serve --simulate --advertise as a real process: announced while it serves (raw socket
// and VXI-11), gone after SIGTERM, and serving all the same when no daemon takes the
// announcement.

#include "OnAvahi.hpp"
#include "support/ChildProcess.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/ScpiClient.hpp"
#include "support/TempFolder.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>

namespace {

using korvan::sim::testing::ScpiClient;
using ::testing::HasSubstr;
using ::testing::IsSupersetOf;
using ::testing::Not;
using ::testing::StartsWith;

// korvan-serve on the simulated bench, announced, listening on address with a port the system
// picks.
std::vector<std::string> serve_command(const std::string& address)
{
    const std::string config = KORVAN_CONFIG_DIR "/Stand.xml";
    const std::string listen = address + ":0";
    return {KORVAN_SERVE, "--config", config, "--simulate", "--advertise", "--listen", listen};
}

// The port korvan-serve says it serves on at address; 0 when it ended or said nothing in time.
int serving_port(ChildProcess& serve, const std::string& address)
{
    const std::optional<std::string> port =
        serve.wait_for_line_starting("Serving on " + address + ":");
    return port ? std::stoi(*port) : 0;
}

// What korvan-serve said on standard error once ended as a service manager ends it, for a
// failure's message.
std::string said_when_stopped(ChildProcess& serve)
{
    serve.send(SIGTERM);
    return serve.finish().err;
}

constexpr const char* IDENTITY = "Korvan,simulated,";

// Inside the daemon's network, where it is alone with the test's programs, korvan-serve listens
// beyond loopback as a bench on a lab network does, and is found and driven there.
TEST_F(OnAvahi, KorvanServeFoundWhileItServesAndGoneAfterSigterm)
{
    const std::string network = "--net=" + avahi_.network();
    ASSERT_NE(network, "--net=") << "no pid file of the test's avahi-daemon";
    // After the host as the network knows it, the daemon's, whatever this machine calls itself.
    const std::string name = "Korvan simulated on " + std::string(NamespacedAvahi::HOST);
    std::vector<std::string> command = serve_command("0.0.0.0");
    command.insert(command.begin(), {KORVAN_NSENTER, network});
    ChildProcess serve(command);
    const int port = serving_port(serve, "0.0.0.0");
    ASSERT_NE(port, 0) << said_when_stopped(serve);
    const std::optional<std::string> vxi11_port =
        serve.wait_for_line_starting("Serving VXI-11 on 0.0.0.0:");
    ASSERT_TRUE(vxi11_port) << said_when_stopped(serve);
    ASSERT_TRUE(serve.wait_for_error("korvan-serve: announced as \"" + name + "\"\n"))
        << said_when_stopped(serve);

    const std::optional<BrowsedService> service = found(name);
    ASSERT_TRUE(service);
    EXPECT_EQ(service->port, port);
    EXPECT_THAT(service->txt,
                IsSupersetOf({"SerialNumber=simulated", "FirmwareVersion=" KORVAN_VERSION}));
    const std::string lxi_found = discovered(name);
    EXPECT_THAT(lxi_found, HasSubstr("scpi-raw service on port " + std::to_string(port)));
    EXPECT_THAT(lxi_found, HasSubstr("vxi-11 service on port " + *vxi11_port));
    // An LXI client in the same network drives the bench where the announcement says it is.
    const ChildProcess::Result asked =
        ChildProcess({KORVAN_NSENTER, network, KORVAN_LXI, "scpi", "--raw", "--address",
                      service->address, "--port", std::to_string(service->port), "*IDN?"})
            .finish();
    EXPECT_THAT(asked.out, StartsWith(IDENTITY)) << asked.err;

    serve.send(SIGTERM);
    const ChildProcess::Result ended = serve.finish();
    EXPECT_TRUE(ended.ended);
    EXPECT_EQ(ended.status, 143) << ended.err;
    EXPECT_TRUE(gone(name)) << "still announced after korvan-serve ended; avahi-browse said:\n"
                            << said_;
}

TEST(WithoutAvahi, KorvanServeServesUnannounced)
{
    TempFolder folder;
    const std::string nowhere = "unix:path=" + folder.path("no_bus_here");
    ScopedVariable bus("DBUS_SYSTEM_BUS_ADDRESS", nowhere);
    ChildProcess serve(serve_command("127.0.0.1"));
    const int port = serving_port(serve, "127.0.0.1");
    ASSERT_NE(port, 0) << said_when_stopped(serve);
    {
        ScpiClient client(static_cast<std::uint16_t>(port));
        EXPECT_THAT(client.ask("*IDN?").value_or("no reply"), StartsWith(IDENTITY));
    }

    serve.send(SIGTERM);
    const ChildProcess::Result ended = serve.finish();
    EXPECT_EQ(ended.status, 143);
    EXPECT_THAT(ended.err, HasSubstr("korvan-serve: warning: --advertise announces a server that "
                                     "listens on 127.0.0.1 only"));
    EXPECT_THAT(ended.err, HasSubstr("korvan-serve: warning: not announced on the network: "
                                     "cannot reach the Avahi daemon on the system bus at " +
                                     nowhere + ": "));
    EXPECT_THAT(ended.err, Not(HasSubstr("korvan-serve: announced as")));
}

} // namespace

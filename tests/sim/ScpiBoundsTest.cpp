#include "support/ScpiClient.hpp"
#include "support/StatusCommands.hpp"
#include "support/WaitUntil.hpp"

#include <korvan/sim/SimulatedChip.hpp>
#include <korvan/sim/SimulatedGenerator.hpp>
#include <korvan/sim/SimulatedMultimeter.hpp>

#include <chip_tools/scpi/ServerLimits.hpp>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using korvan::sim::Dialect;
using korvan::sim::SimulatedChip;
using korvan::sim::SimulatedGenerator;
using korvan::sim::SimulatedMultimeter;
using korvan::sim::testing::ScpiClient;
using namespace std::chrono_literals;

constexpr const char* IDENTITY = "Simulated,RF Generator,0,1.0";

class Bounds : public ::testing::Test {
protected:
    SimulatedChip chip;
    SimulatedGenerator generator{chip, Dialect::scpi};
};

// The timeout is each client's from its arrival: the one that came under the default stays.
TEST_F(Bounds, AnIdleClientIsDroppedAfterItsTimeoutAndNobodyElse)
{
    ScpiClient earlier(generator.port());
    ASSERT_EQ(earlier.ask("*IDN?"), IDENTITY);
    generator.set_idle_timeout(300ms);
    ScpiClient idle(generator.port());
    ASSERT_EQ(idle.ask("*IDN?"), IDENTITY);
    // Its end of file comes once the timeout has passed, without a byte more.
    EXPECT_EQ(idle.read_to_end(), "");
    EXPECT_TRUE(wait_until([&] { return generator.open_connections() == 1; }));
    EXPECT_EQ(earlier.ask("*IDN?"), IDENTITY);
}

TEST_F(Bounds, TheClientPastTheCapIsClosedUntilOneLeaves)
{
    std::vector<std::unique_ptr<ScpiClient>> clients;
    for (std::size_t i = 0; i < chip_tools::scpi::ServerLimits::DEFAULT_MAX_CLIENTS; ++i) {
        clients.push_back(std::make_unique<ScpiClient>(generator.port()));
        ASSERT_EQ(clients.back()->ask("*OPC?"), "1");
    }
    ScpiClient one_more(generator.port());
    EXPECT_EQ(one_more.read_to_end(), "");
    clients.pop_back();
    ASSERT_TRUE(wait_until([&] {
        return generator.open_connections() <
               static_cast<int>(chip_tools::scpi::ServerLimits::DEFAULT_MAX_CLIENTS);
    }));
    ScpiClient next(generator.port());
    EXPECT_EQ(next.ask("*OPC?"), "1");
}

// The kernel's own record of the server's end of a connection: its timer is the keepalive
// one (2) while the connection is idle.
TEST_F(Bounds, EveryConnectionHasTcpKeepalive)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(generator.port());
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    sockaddr_in local{};
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    char wanted[32];
    std::snprintf(wanted, sizeof wanted, ":%04X %08X:%04X", generator.port(),
                  ntohl(local.sin_addr.s_addr) == INADDR_LOOPBACK ? 0x0100007FU : 0U,
                  ntohs(local.sin_port));
    std::string timer;
    EXPECT_TRUE(wait_until([&] {
        std::ifstream table("/proc/net/tcp");
        for (std::string line; std::getline(table, line);) {
            if (line.find(wanted) == std::string::npos)
                continue;
            std::istringstream fields(line);
            std::string skipped;
            for (int i = 0; i < 5; ++i)
                fields >> skipped; // sl, local, remote, st, tx_queue:rx_queue
            fields >> timer;       // tr:tm->when
            return timer.rfind("02:", 0) == 0;
        }
        return false;
    })) << "timer "
        << timer;
    ::close(fd);
}

// One client's line of slow readings against another's single one: the single one waits
// behind one reading at most, never the whole line. The readings are numbered, so the count
// tells who went when.
TEST(Fairness, ALongLineHoldsAnotherClientForOneCallAtMost)
{
    constexpr int LONG_LINE = 8;
    SimulatedChip chip;
    SimulatedMultimeter meter(chip, Dialect::scpi);
    meter.set_recording(true);
    meter.set_call_delay(250ms);
    ScpiClient greedy(meter.port());
    ScpiClient modest(meter.port());
    ASSERT_TRUE(greedy.send_line("FORM:ELEM READ,RNUM"));
    ASSERT_TRUE(modest.send_line("FORM:ELEM READ,RNUM"));
    ASSERT_EQ(modest.ask("*OPC?"), "1");
    std::string line = "MEAS:CURR?";
    for (int i = 1; i < LONG_LINE; ++i)
        line += ";MEAS:CURR?";
    ASSERT_TRUE(greedy.send_line(line));
    ASSERT_TRUE(wait_until([&] { return meter.commands().back() == line; }));

    const std::optional<std::string> reply = modest.ask("MEAS:CURR?", 30s);
    ASSERT_TRUE(reply);
    std::smatch number;
    ASSERT_TRUE(std::regex_search(*reply, number, std::regex(R"(\+(\d+)$)"))) << *reply;
    // The greedy line's first reading, then this one.
    EXPECT_LE(std::stoi(number[1]), 2) << *reply;
    const std::optional<std::string> greedy_reply = greedy.read_line(30s);
    ASSERT_TRUE(greedy_reply);
    EXPECT_EQ(std::count(greedy_reply->begin(), greedy_reply->end(), ';'), LONG_LINE - 1);
}

TEST(StatusSubsystem, BothInstrumentsAnswerTheTable)
{
    SimulatedChip chip;
    SimulatedGenerator generator(chip, Dialect::scpi);
    SimulatedMultimeter meter(chip, Dialect::scpi);
    // The generator has no options; the meter's two card slots are empty.
    const struct {
        const char* name;
        std::uint16_t port;
        const char* options;
    } instruments[] = {{"generator", generator.port(), "0"},
                       {"multimeter", meter.port(), "NONE,NONE"}};
    for (const auto& instrument : instruments) {
        SCOPED_TRACE(instrument.name);
        ScpiClient client(instrument.port);
        EXPECT_EQ(client.ask("*OPT?"), instrument.options);
        expect_status_exchanges(client);
    }
}

} // namespace

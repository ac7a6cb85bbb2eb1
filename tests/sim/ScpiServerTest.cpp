#include "BoardFixture.hpp"
#include "support/ScpiClient.hpp"

#include <korvan/sim/ScpiServer.hpp>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

using korvan::sim::ScpiServer;
using korvan::sim::ServerFault;
using korvan::sim::testing::ScpiClient;
using korvan::sim::testing::wait_for;
using namespace std::chrono_literals;
using Strings = std::vector<std::string>;

// Answers queries with "echo <query>", takes other commands silently and rejects "BAD...", so
// each test can see what the server made of the bytes it got; recording unless told not to.
class EchoServer : public ScpiServer {
public:
    explicit EchoServer(bool recording = true)
    {
        if (recording)
            set_recording(true);
        start();
    }
    ~EchoServer() override { stop(); }

private:
    std::optional<std::string> answer(const std::string& command) override
    {
        if (command.rfind("BAD", 0) == 0)
            reject(command, "told to");
        else if (command.back() == '?')
            return "echo " + command + "\n";
        return std::nullopt;
    }
};

struct FramingCase {
    const char* name;
    Strings sends;
    Strings commands;
};

// Each case ends with a query whose answer proves that everything before it was handled.
const FramingCase FRAMING_CASES[] = {
    {"as the link sends", {std::string("SET 1\n\0", 7)}, {"SET 1"}},
    {"carriage return dropped", {"SET 1\r\n"}, {"SET 1"}},
    {"zero bytes dropped anywhere", {std::string("S\0ET\0 1\n", 8)}, {"SET 1"}},
    {"empty commands ignored", {std::string("\n\0\n\r\n\0", 6)}, {}},
    {"two in one send", {std::string("A\n\0B\n\0", 6)}, {"A", "B"}},
    {"one split across sends", {"SE", "T 1", "\n"}, {"SET 1"}},
};

TEST(ScpiServer, FramesCommandsAndRecordsEveryByte)
{
    for (const FramingCase& c : FRAMING_CASES) {
        SCOPED_TRACE(c.name);
        EchoServer server;
        ScpiClient client(server.port());
        ASSERT_TRUE(client.connected());
        std::string sent;
        for (const std::string& bytes : c.sends) {
            ASSERT_TRUE(client.send(bytes));
            sent += bytes;
        }
        ASSERT_TRUE(client.command("DONE?"));
        EXPECT_EQ(client.read_line(), "echo DONE?\n");

        Strings expected = c.commands;
        expected.push_back("DONE?");
        EXPECT_EQ(server.commands(), expected);
        EXPECT_EQ(server.received_bytes(), sent + std::string("DONE?\n\0", 7));
        EXPECT_TRUE(server.errors().empty());
    }
}

TEST(ScpiServer, RejectionsNameTheCommandAndClearRecordsEmptiesEverything)
{
    EchoServer server;
    ScpiClient client(server.port());
    ASSERT_TRUE(client.command("BAD ONE"));
    ASSERT_TRUE(client.command("PING?"));
    ASSERT_EQ(client.read_line(), "echo PING?\n");
    const Strings errors = server.errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("BAD ONE"), std::string::npos);
    EXPECT_NE(errors[0].find("told to"), std::string::npos);
    EXPECT_EQ(server.connections(), 1);

    server.clear_records();
    EXPECT_TRUE(server.commands().empty());
    EXPECT_TRUE(server.errors().empty());
    EXPECT_TRUE(server.received_bytes().empty());
    EXPECT_EQ(server.connections(), 0);
    // The connection itself is not a record: it stays open and served.
    EXPECT_EQ(server.open_connections(), 1);
    ASSERT_TRUE(client.command("AGAIN?"));
    EXPECT_EQ(client.read_line(), "echo AGAIN?\n");
}

// A server that runs for hours must not grow with what it hears: it keeps nothing unless a test
// asks, and logs and answers all the same.
TEST(ScpiServer, KeepsNoRecordsUntilAskedAndServesAllTheSame)
{
    // Before the server, which logs the client's leaving after the test's last line.
    std::mutex log_mutex;
    Strings logged;
    EchoServer server(false);
    server.set_log([&](const std::string& line) {
        std::lock_guard<std::mutex> lock(log_mutex);
        logged.push_back(line);
    });
    ScpiClient client(server.port());
    constexpr std::size_t ROUNDS = 1000;
    for (std::size_t round = 0; round < ROUNDS; ++round) {
        ASSERT_TRUE(client.command("SET 1"));
        ASSERT_TRUE(client.command("BAD ONE"));
    }
    ASSERT_TRUE(client.command("PING?"));
    ASSERT_EQ(client.read_line(), "echo PING?\n");
    EXPECT_TRUE(server.commands().empty());
    EXPECT_TRUE(server.errors().empty());
    EXPECT_TRUE(server.received_bytes().empty());
    {
        std::lock_guard<std::mutex> lock(log_mutex);
        // The client's arrival, each command received, and each rejection.
        EXPECT_EQ(logged.size(), 3 * ROUNDS + 2);
        EXPECT_EQ(logged.back(), "received \"PING?\"");
    }

    server.set_recording(true);
    ASSERT_TRUE(client.command("BAD TWO"));
    ASSERT_TRUE(client.command("PONG?"));
    ASSERT_EQ(client.read_line(), "echo PONG?\n");
    EXPECT_EQ(server.commands(), (Strings{"BAD TWO", "PONG?"}));
    EXPECT_EQ(server.received_bytes(), std::string("BAD TWO\n\0PONG?\n\0", 16));
    EXPECT_EQ(server.errors().size(), 1u);
}

TEST(ScpiServer, ServesTwoClientsAtOnceEachWithItsOwnPartialCommand)
{
    EchoServer server;
    ScpiClient first(server.port());
    ScpiClient second(server.port());
    ASSERT_TRUE(first.connected());
    ASSERT_TRUE(second.connected());

    ASSERT_TRUE(first.send("FIR"));
    ASSERT_TRUE(second.send("SEC"));
    ASSERT_TRUE(wait_for([&] { return server.received_bytes().size() == 6; }));
    ASSERT_TRUE(second.send("OND?\n"));
    EXPECT_EQ(second.read_line(), "echo SECOND?\n");
    ASSERT_TRUE(first.send("ST?\n"));
    EXPECT_EQ(first.read_line(), "echo FIRST?\n");
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(server.open_connections(), 2);
}

TEST(ScpiServer, ClientThatLeavesIsClosedAndOthersGoOn)
{
    EchoServer server;
    ScpiClient stays(server.port());
    {
        ScpiClient leaves(server.port());
        ASSERT_TRUE(leaves.command("BYE"));
        ASSERT_TRUE(wait_for([&] { return server.open_connections() == 2; }));
    }
    ASSERT_TRUE(wait_for([&] { return server.open_connections() == 1; }));
    ASSERT_TRUE(stays.command("STILL?"));
    EXPECT_EQ(stays.read_line(), "echo STILL?\n");
    EXPECT_EQ(server.connections(), 2);
}

TEST(ScpiServer, StopJoinsWithClientsConnectedAndClosesThem)
{
    EchoServer server;
    ScpiClient idle(server.port());
    ScpiClient halfway(server.port());
    ASSERT_TRUE(halfway.send("UNFINISHED"));
    ASSERT_TRUE(wait_for([&] { return server.open_connections() == 2; }));

    server.stop();
    EXPECT_EQ(idle.read_to_end(), "");
    EXPECT_EQ(halfway.read_to_end(), "");
    ScpiClient late(server.port());
    EXPECT_EQ(late.connect_error(), ECONNREFUSED);
    server.stop();
    // A fault asked for after the stop must not bring the listener back.
    server.set_fault(ServerFault::none);
    ScpiClient later(server.port());
    EXPECT_EQ(later.connect_error(), ECONNREFUSED);
}

TEST(ScpiServer, StopCutsAPausedReplyShort)
{
    EchoServer server;
    server.set_fault(ServerFault::pieces);
    server.set_piece_pause_ms(60'000);
    ScpiClient client(server.port());
    ASSERT_TRUE(client.command("SLOW?"));
    ASSERT_TRUE(wait_for([&] { return server.commands().size() == 1; }));

    const auto before = std::chrono::steady_clock::now();
    server.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s);
}

class ServerFaults : public ::testing::Test {
protected:
    EchoServer server;
};

TEST_F(ServerFaults, RefuseClosesTheListenerAndNoneOpensItOnTheSamePort)
{
    ScpiClient earlier(server.port());
    ASSERT_TRUE(earlier.connected());
    const std::uint16_t port = server.port();

    server.set_fault(ServerFault::refuse);
    ScpiClient refused(port);
    EXPECT_FALSE(refused.connected());
    EXPECT_EQ(refused.connect_error(), ECONNREFUSED);
    // Only new connections are refused.
    ASSERT_TRUE(earlier.command("OLD?"));
    EXPECT_EQ(earlier.read_line(), "echo OLD?\n");

    server.set_fault(ServerFault::none);
    EXPECT_EQ(server.port(), port);
    ScpiClient welcome(port);
    ASSERT_TRUE(welcome.connected());
    ASSERT_TRUE(welcome.command("NEW?"));
    EXPECT_EQ(welcome.read_line(), "echo NEW?\n");
    EXPECT_TRUE(server.errors().empty());
}

TEST_F(ServerFaults, SilentRecordsButNeverAnswers)
{
    server.set_fault(ServerFault::silent);
    ScpiClient client(server.port());
    ASSERT_TRUE(client.command("LOST?"));
    ASSERT_TRUE(wait_for([&] { return server.commands() == Strings{"LOST?"}; }));
    EXPECT_EQ(client.read_chunk(200ms), std::nullopt);

    // The reply was dropped, not held back: the next one is the first to arrive.
    server.set_fault(ServerFault::none);
    ASSERT_TRUE(client.command("HEARD?"));
    EXPECT_EQ(client.read_line(), "echo HEARD?\n");
}

TEST_F(ServerFaults, PiecesDeliverTheWholeReplyAcrossPauses)
{
    constexpr auto PAUSE = 100ms;
    server.set_fault(ServerFault::pieces);
    server.set_piece_pause_ms(static_cast<unsigned>(PAUSE.count()));
    ScpiClient client(server.port());
    const std::string reply = "echo A LONGER QUERY?\n";

    const auto sent = std::chrono::steady_clock::now();
    ASSERT_TRUE(client.command("A LONGER QUERY?"));
    const std::optional<std::string> first = client.read_chunk();
    ASSERT_TRUE(first);
    EXPECT_LT(first->size(), reply.size());
    std::string whole = *first;
    while (whole.size() < reply.size()) {
        const std::optional<std::string> more = client.read_chunk();
        ASSERT_TRUE(more && !more->empty());
        whole += *more;
    }
    EXPECT_EQ(whole, reply);
    EXPECT_GE(std::chrono::steady_clock::now() - sent, 2 * PAUSE);
}

TEST_F(ServerFaults, CloseMidReplySendsHalfThenEndOfFile)
{
    server.set_fault(ServerFault::close_mid_reply);
    ScpiClient client(server.port());
    ASSERT_TRUE(client.command("HALF?"));
    EXPECT_EQ(client.read_to_end(), std::string("echo HALF?\n").substr(0, 5));
    ASSERT_TRUE(wait_for([&] { return server.open_connections() == 0; }));
}

TEST_F(ServerFaults, OversizedPadsEachReplyToFifteenHundredBytes)
{
    server.set_fault(ServerFault::oversized);
    ScpiClient client(server.port());
    for (const std::string query : {"BIG?", "BIGGER?"}) {
        ASSERT_TRUE(client.command(query));
        const std::optional<std::string> line = client.read_line();
        ASSERT_TRUE(line);
        const std::string head = "echo " + query;
        EXPECT_EQ(line->size(), 1500u);
        EXPECT_EQ(line->substr(0, head.size()), head);
        EXPECT_EQ(line->find_first_not_of(' ', head.size()), 1499u);
        EXPECT_EQ(line->back(), '\n');
    }
}

} // namespace

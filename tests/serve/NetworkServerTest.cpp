#include "serve/NetworkServer.hpp"
#include "support/ScpiClient.hpp"
#include "support/WaitUntil.hpp"

#include <chip_tools/scpi/CommandTree.hpp>
#include <chip_tools/scpi/CommonCommands.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using korvan::serve::NetworkServer;
using korvan::sim::testing::ScpiClient;
using namespace std::chrono_literals;

namespace {

const std::string BIG(64 * 1024, 'x');

// A small instrument behind the server: the common commands, ECHO? and BIG? (64 KiB, to fill a
// client that does not read), and a log of what the server tells.
struct Served : ::testing::Test {
    chip_tools::scpi::CommandTree tree;
    std::mutex mutex;
    std::vector<std::string> log;
    std::unique_ptr<NetworkServer> server;

    void SetUp() override
    {
        chip_tools::scpi::add_common_commands(tree, "Test,Server,0,1", [] {});
        tree.add("ECHO?", chip_tools::scpi::ONE_PARAMETER,
                 [](chip_tools::scpi::Call& call) { call.reply(std::string(call.parameter(0))); });
        tree.add("BIG?", chip_tools::scpi::NO_PARAMETER,
                 [](chip_tools::scpi::Call& call) { call.reply(BIG); });
        server = std::make_unique<NetworkServer>(tree, [this](const std::string& line) {
            std::lock_guard<std::mutex> hold(mutex);
            log.push_back(line);
        });
        ASSERT_EQ(server->start("127.0.0.1", 0), "");
    }

    bool logged(const std::string& text)
    {
        std::lock_guard<std::mutex> hold(mutex);
        for (const std::string& line : log)
            if (line.find(text) != std::string::npos)
                return true;
        return false;
    }
};

} // namespace

// Each client has its own error queue; replies never cross.
TEST_F(Served, ClientsKeepTheirOwnErrorsAndReplies)
{
    ScpiClient first(server->port());
    ScpiClient second(server->port());
    ASSERT_TRUE(first.connected() && second.connected());
    EXPECT_EQ(first.ask("*IDN?"), "Test,Server,0,1");
    EXPECT_TRUE(first.send_line("NONSENSE"));
    EXPECT_EQ(second.ask("SYST:ERR?"), "0,\"No error\"");
    EXPECT_EQ(first.ask("SYST:ERR?"), "-113,\"Undefined header\"");
    // The bench's own drivers end a command with a zero byte.
    EXPECT_TRUE(second.command("ECHO? 2"));
    EXPECT_EQ(second.read_line(), "2\n");
    EXPECT_TRUE(wait_until([&] { return server->clients() == 2; }));
}

// A client that sends an endless line, one that never reads, one that goes away mid-line: the
// others go on, the first gets -100 for its line, the second is dropped once it leaves more
// replies untaken than the bound.
TEST_F(Served, MisbehavingClientsHoldUpNobody)
{
    ScpiClient endless(server->port());
    ScpiClient deaf(server->port());
    auto gone = std::make_unique<ScpiClient>(server->port());
    ScpiClient polite(server->port());
    ASSERT_TRUE(endless.send(std::string(1024 * 1024, 'A')));
    // 16 MiB of replies, far beyond what the two ends can buffer between them (Linux lets a
    // send buffer grow to 4 MiB by default), so that the server is held sending.
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(deaf.send_line("BIG?"));
    ASSERT_TRUE(gone->send("ECHO? half"));
    gone.reset();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(polite.ask("ECHO? " + std::to_string(i)), std::to_string(i));
    EXPECT_TRUE(endless.send_line(""));
    EXPECT_EQ(endless.ask("SYST:ERR?"), "-100,\"Command error;line longer than 65536 bytes\"");
    EXPECT_EQ(endless.ask("ECHO? after"), "after");
    EXPECT_TRUE(wait_until([&] { return logged("takes no replies; dropped"); }));
    EXPECT_EQ(polite.ask("*OPC?"), "1");
    // Dropped is closed: past the replies it was sent, its end of file comes.
    EXPECT_TRUE(deaf.read_to_end());
}

TEST_F(Served, TheClientPastTheLimitIsClosed)
{
    std::vector<std::unique_ptr<ScpiClient>> clients;
    for (std::size_t i = 0; i < NetworkServer::MAX_CLIENTS; ++i) {
        clients.push_back(std::make_unique<ScpiClient>(server->port()));
        ASSERT_EQ(clients.back()->ask("*OPC?"), "1");
    }
    ScpiClient one_more(server->port());
    EXPECT_EQ(one_more.read_to_end(), "");
    EXPECT_TRUE(logged("16 clients already"));
    // One leaves: there is room again.
    clients.pop_back();
    EXPECT_TRUE(wait_until([&] { return server->clients() < NetworkServer::MAX_CLIENTS; }));
    ScpiClient next(server->port());
    EXPECT_EQ(next.ask("*OPC?"), "1");
}

// Stopping with clients connected, one of them mid-line, ends at once and closes them.
TEST_F(Served, StopClosesEveryClient)
{
    ScpiClient idle(server->port());
    ScpiClient typing(server->port());
    ASSERT_EQ(idle.ask("*OPC?"), "1");
    ASSERT_TRUE(typing.send("ECHO? unfinished"));
    server->stop();
    EXPECT_EQ(idle.read_to_end(), "");
    EXPECT_EQ(typing.read_to_end(), "");
    EXPECT_EQ(server->clients(), 0u);
}

// An instrument that serves one call at a time, as the bench's are, its calls numbered: one
// client's line of many calls holds another's single call for one of them at most, however
// the instrument's own lock would hand itself back to the thread that let it go.
TEST(NetworkServerTurns, ALongLineHoldsAnotherClientForOneCallAtMost)
{
    constexpr int LONG_LINE = 10;
    std::mutex instrument;
    std::atomic<int> calls{0};
    chip_tools::scpi::CommandTree tree;
    tree.add("SLOW?", chip_tools::scpi::NO_PARAMETER, [&](chip_tools::scpi::Call& call) {
        std::lock_guard<std::mutex> hold(instrument);
        std::this_thread::sleep_for(100ms); // the call's own work, not a wait for anything
        call.reply(std::to_string(++calls));
    });
    NetworkServer server(tree, [](const std::string&) {});
    ASSERT_EQ(server.start("127.0.0.1", 0), "");
    ScpiClient greedy(server.port());
    ScpiClient modest(server.port());
    std::string line = "SLOW?";
    for (int i = 1; i < LONG_LINE; ++i)
        line += ";SLOW?";
    ASSERT_TRUE(greedy.send_line(line));
    ASSERT_TRUE(wait_until([&] { return calls > 0; }));
    const std::optional<std::string> reply = modest.ask("SLOW?", 30s);
    ASSERT_TRUE(reply);
    EXPECT_LE(std::stoi(*reply), 3);
    EXPECT_TRUE(greedy.read_line(30s));
}

TEST(NetworkServerStart, ExplainsWhyItCannotListen)
{
    const chip_tools::scpi::CommandTree tree;
    NetworkServer taken(tree, [](const std::string&) {});
    ASSERT_EQ(taken.start("127.0.0.1", 0), "");
    NetworkServer second(tree, [](const std::string&) {});
    EXPECT_EQ(second.start("127.0.0.1", taken.port()),
              "listen on 127.0.0.1:" + std::to_string(taken.port()) + ": Address already in use");
    EXPECT_EQ(second.start("example.org", 5025), "\"example.org\" is no IPv4 address");
}

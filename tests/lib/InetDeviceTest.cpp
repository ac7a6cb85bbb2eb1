#include "support/CancelledConnect.hpp"
#include "support/CollectingMessager.hpp"
#include "support/FullListener.hpp"
#include "support/InstrumentConfig.hpp"
#include "support/LoopbackListener.hpp"
#include "support/Replaced.hpp"
#include "support/ScriptedInstrument.hpp"
#include "support/WaitUntil.hpp"

#include <chip_tools/inet/InetDevice.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using chip_tools::inet::InetDevice;
using korvan::sim::ServerFault;
using namespace chip_tools::errcode;
using boost::property_tree::ptree;

namespace {

struct Link : ::testing::Test {
    ScriptedInstrument peer;
    CollectingMessager log{":", "T"};
    InetDevice link{"meter"};

    Link() { link.set_personal_messager(log); }
    ~Link() override { link.disconnect(); }

    void connect(unsigned timeout_ms = 2000)
    {
        ASSERT_EQ(link.initialize(instrument_config("meter", peer.port(), timeout_ms)), success);
        ASSERT_EQ(link.connect(), success);
    }

    // What the peer has received once it holds count bytes.
    std::string received(std::size_t count)
    {
        wait_until([&] { return peer.received_bytes().size() >= count; });
        return peer.received_bytes();
    }
};

using namespace std::string_literals;

// Descriptors this process holds now.
std::size_t open_descriptors()
{
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(begin(entries), end(entries)));
}

} // namespace

TEST_F(Link, CommandGoesOutWithItsZeroByte)
{
    connect();
    std::size_t sent = 0;
    EXPECT_EQ(link.write_data("*RST\n", &sent), success);
    EXPECT_EQ(sent, 6u);
    EXPECT_EQ(received(6), "*RST\n\0"s);
    EXPECT_EQ(link.write_data("MEAS:FREQ?\n", nullptr), success);
    EXPECT_EQ(received(18), "*RST\n\0MEAS:FREQ?\n\0"s);
}

TEST_F(Link, ReadAppendsOneChunkAsReceived)
{
    peer.reply("ASK", "+1.5E+00VDC, tail\n");
    connect();
    std::string reply = "kept:";
    ASSERT_EQ(link.write_data("ASK\n", nullptr), success);
    EXPECT_EQ(link.read_data(reply), success);
    EXPECT_EQ(reply, "kept:+1.5E+00VDC, tail\n");
}

// A query takes one line of at most max_size bytes, its line feed counted; what came after the
// line is not lost, the next read takes it.
TEST_F(Link, QueryTakesOneLineOfAtMostMaxSize)
{
    struct Case {
        const char* reply;
        errcode_t expected;
        const char* line;
        const char* left;
    };
    const Case cases[] = {
        {"1234567\n", success, "1234567\n", ""},
        {"1234567\nrest\n", success, "1234567\n", "rest\n"},
        {"12345678\n", device_io_failed, "", ""},
        {"123456789", device_io_failed, "", ""},
    };
    connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        peer.reply("ASK", c.reply);
        log.lines.clear();
        std::string reply;
        EXPECT_EQ(link.query("ASK\n", reply, 8), c.expected);
        EXPECT_EQ(reply, c.line);
        if (c.expected != success) {
            ASSERT_FALSE(log.lines.empty());
            EXPECT_EQ(log.lines.back(), "T:ERROR:meter:no line end in the first 8 bytes of the "
                                        "reply from " +
                                            link.peer());
            continue;
        }
        if (*c.left) {
            std::string left;
            EXPECT_EQ(link.read_data(left), success);
            EXPECT_EQ(left, c.left);
        }
        EXPECT_EQ(link.discard_unread(), 0u);
    }
}

TEST_F(Link, LongReplyComesInChunksOfAtMost1024Bytes)
{
    peer.reply("ASK", "1\n");
    peer.set_fault(ServerFault::oversized);
    connect();
    ASSERT_EQ(link.write_data("ASK\n", nullptr), success);
    std::string reply;
    EXPECT_EQ(link.read_data(reply), success);
    EXPECT_LE(reply.size(), 1024u);
    while (reply.size() < 1500u)
        ASSERT_EQ(link.read_data(reply), success);
    EXPECT_EQ(reply.size(), 1500u);
    EXPECT_EQ(reply.back(), '\n');
}

TEST_F(Link, SilentPeerEndsTheReadAfterTheTimeout)
{
    peer.reply("ASK", "1\n");
    peer.set_fault(ServerFault::silent);
    connect(200);
    ASSERT_EQ(link.write_data("ASK\n", nullptr), success);
    std::string reply = "unchanged";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(link.read_data(reply), device_io_failed);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(reply, "unchanged");
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines.back(), "T:ERROR:meter:no reply from " + link.peer() + " within 200 ms");
}

TEST_F(Link, ClosedPeerIsAnIoFailureNotTheEndOfTheProcess)
{
    peer.reply("ASK", "0123456789\n");
    peer.set_fault(ServerFault::close_mid_reply);
    connect();
    ASSERT_EQ(link.write_data("ASK\n", nullptr), success);
    std::string reply;
    while (link.read_data(reply) == success) {
    }
    EXPECT_LT(reply.size(), 11u);

    // Writing into a closed connection would raise SIGPIPE without care; it must fail instead.
    errcode_t code = success;
    for (int attempt = 0; attempt < 100 && code == success; ++attempt) {
        code = link.write_data("ASK\n", nullptr);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(code, device_io_failed);
}

TEST_F(Link, UnusedLinkTouchesNothing)
{
    ptree config = instrument_config("meter", peer.port());
    config.put("meter.<xmlattr>.IsUsed", 0);
    ASSERT_EQ(link.initialize(config), success);
    EXPECT_EQ(link.connect(), success);
    std::size_t sent = 77;
    std::string reply = "as it was";
    EXPECT_EQ(link.write_data("*RST\n", &sent), success);
    EXPECT_EQ(link.read_data(reply), success);
    EXPECT_EQ(sent, 77u);
    EXPECT_EQ(reply, "as it was");
    EXPECT_EQ(peer.connections(), 0);
}

TEST_F(Link, WhereItConnects)
{
    struct Case {
        const char* what;
        bool address;
        bool port;
        const char* host;
        // As the log names it, {port} standing for the peer's; empty when there is nowhere.
        const char* where;
        errcode_t expected;
    };
    // Without an address, or without a port, the defaults 127.0.0.1 and 3128 stand; nothing
    // listens on 3128 here, so those connections are refused.
    const Case cases[] = {
        {"address and port", true, true, "127.0.0.1", "127.0.0.1:{port}", success},
        {"port without address", false, true, "", "127.0.0.1:3128", couldnt_connect},
        {"address without port", true, false, "127.0.0.1", "127.0.0.1:3128", couldnt_connect},
        {"host name", true, true, "localhost", "", couldnt_connect},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        InetDevice device("meter");
        CollectingMessager messages(":", "T");
        device.set_personal_messager(messages);
        ptree config;
        config.put("meter.<xmlattr>.IsUsed", 1);
        if (c.address)
            config.put("meter.Address", c.host);
        if (c.port)
            config.put("meter.Port", peer.port());
        ASSERT_EQ(device.initialize(config), success);
        EXPECT_EQ(device.connect(), c.expected);
        std::vector<std::string> expected;
        if (*c.where)
            expected.push_back("T:MESSAGE:meter:connecting to " +
                               replaced(c.where, "{port}", std::to_string(peer.port())));
        if (c.expected != success)
            expected.push_back("T:FATAL_ERROR:meter:couldnt connect");
        ASSERT_GE(messages.lines.size(), expected.size());
        EXPECT_EQ(std::vector<std::string>(messages.lines.begin(),
                                           messages.lines.begin() + expected.size()),
                  expected);
        device.disconnect();
    }
}

TEST_F(Link, RefusedConnection)
{
    peer.set_fault(ServerFault::refuse);
    ASSERT_EQ(link.initialize(instrument_config("meter", peer.port())), success);
    EXPECT_EQ(link.connect(), couldnt_connect);
    EXPECT_EQ(link.connect_problem(),
              "meter: 127.0.0.1:" + std::to_string(peer.port()) + ": Connection refused");
}

// A peer whose accept queue is full drops the handshake, so a connect would wait for the
// operating system's own limit, minutes; the Timeout ends it.
TEST(LinkConnect, UnansweredHandshakeEndsAfterTheTimeout)
{
    const FullListener silent;
    InetDevice link("meter");
    ASSERT_EQ(link.initialize(instrument_config("meter", silent.port(), 300)), success);
    EXPECT_EQ(link.connect(), couldnt_connect);
    EXPECT_EQ(link.connect_problem(), "meter: no answer from 127.0.0.1:" +
                                          std::to_string(silent.port()) + " within 300 ms");
}

// Another thread gives the wait for the handshake up, long before the Timeout: no descriptor
// stays, and the same cancellation, reset, connects once the peer makes room.
TEST(LinkConnect, CancelEndsTheWaitForAnUnansweredHandshake)
{
    FullListener silent;
    InetDevice link("meter");
    ASSERT_EQ(link.initialize(instrument_config("meter", silent.port(), 30000)), success);
    chip_tools::Cancellation cancel;
    const std::size_t before = open_descriptors();
    // Its socket open, the connect is past every check before the wait.
    EXPECT_EQ(connect_cancelled(link, cancel, [&] { return open_descriptors() > before; }),
              couldnt_connect);
    EXPECT_FALSE(link.has_connection());
    EXPECT_EQ(open_descriptors(), before);

    silent.release();
    cancel.reset();
    EXPECT_EQ(link.connect(cancel), success);
    EXPECT_TRUE(link.has_connection());
}

TEST_F(Link, ReconnectsAfterDisconnect)
{
    peer.reply("ASK", "1\n");
    connect();
    EXPECT_EQ(link.disconnect(), success);
    EXPECT_EQ(link.write_data("ASK\n", nullptr), device_io_failed);
    EXPECT_EQ(link.connect(), success);
    std::string reply;
    ASSERT_EQ(link.write_data("ASK\n", nullptr), success);
    EXPECT_EQ(link.read_data(reply), success);
    EXPECT_EQ(reply, "1\n");
    EXPECT_EQ(peer.connections(), 2);
}

// A bench that retries its instruments for days must not run out of descriptors.
TEST_F(Link, ConnectsThatFailOrRepeatKeepNoDescriptor)
{
    ASSERT_EQ(link.initialize(instrument_config("meter", peer.port())), success);
    const std::size_t before = open_descriptors();
    ASSERT_EQ(link.connect(), success);
    ASSERT_EQ(link.connect(), success); // the first connection is replaced, not lost
    // The peer serves from this process, on its own thread: once it has seen the first
    // connection close, it holds one descriptor beside the link's.
    ASSERT_TRUE(
        wait_until([&] { return peer.connections() == 2 && peer.open_connections() == 1; }));
    EXPECT_EQ(open_descriptors(), before + 2);

    link.disconnect();
    ASSERT_TRUE(wait_until([&] { return peer.open_connections() == 0; }));

    std::uint16_t closed_port = 0;
    {
        // Its port is free again once it closes: connections are refused.
        const LoopbackListener gone(1);
        closed_port = gone.port();
    }
    InetDevice refused("meter");
    ASSERT_EQ(refused.initialize(instrument_config("meter", closed_port)), success);
    const std::size_t idle = open_descriptors();
    for (int attempt = 0; attempt < 500; ++attempt)
        ASSERT_EQ(refused.connect(), couldnt_connect);
    EXPECT_EQ(open_descriptors(), idle);
}

// A peer that stops reading fills the window: the send gives up after the Timeout.
TEST(LinkSend, PeerThatStopsReadingEndsTheSendAfterTheTimeout)
{
    LoopbackListener peer(4); // takes the connection into its queue and never reads
    InetDevice link("meter");
    ASSERT_EQ(link.initialize(instrument_config("meter", peer.port(), 200)), success);
    ASSERT_EQ(link.connect(), success);
    const std::string flood(64 * 1024 * 1024, 'x'); // far more than both buffers hold
    std::size_t sent = 0;
    EXPECT_EQ(link.write_data(flood, &sent), device_io_failed);
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent, flood.size());
    link.disconnect();
}

TEST(LinkConfiguration, TimeoutAndPortMustBeWhatTheyName)
{
    struct Case {
        const char* element;
        const char* value;
        bool used;
        errcode_t expected;
    };
    const Case cases[] = {
        {"Timeout", "1", true, success},
        {"Timeout", " 600000 ", true, success},
        {"Timeout", "0", true, wrong_file_format}, // every query would fail
        {"Timeout", "600001", true, wrong_file_format},
        {"Timeout", "-5", true, wrong_file_format}, // read as unsigned, it waited for ever
        {"Timeout", "4294967296", true, wrong_file_format},
        {"Timeout", "5s", true, wrong_file_format},
        {"Timeout", "", true, wrong_file_format},
        {"Timeout", "-5", false, wrong_file_format},
        {"Port", "5025", true, success},
        {"Port", "99999", true, wrong_file_format}, // it became 3128
        {"Port", "-1", true, wrong_file_format},    // it became 65535
        {"Port", "abc", true, wrong_file_format},
        {"Port", "0", true, wrong_file_format},
        {"Port", "99999", false, success}, // an instrument that is off sends nothing anywhere
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.element) + " \"" + c.value + "\" used " +
                     std::to_string(c.used));
        CollectingMessager log(":", "T");
        InetDevice link("meter");
        link.set_personal_messager(log);
        ptree config = instrument_config("meter", 5025);
        config.put("meter.<xmlattr>.IsUsed", c.used ? 1 : 0);
        config.put(std::string("meter.") + c.element, c.value);
        EXPECT_EQ(link.initialize(config), c.expected);
        if (c.expected == success) {
            EXPECT_EQ(link.configuration_problem(), "");
            continue;
        }
        const std::string why =
            std::string(c.element) + " \"" + c.value + "\" is not a " +
            (c.element == std::string("Port") ? "port number from 1 to 65535"
                                              : "time in milliseconds from 1 to 600000");
        EXPECT_EQ(link.configuration_problem(), "meter: " + why);
        ASSERT_FALSE(log.lines.empty());
        EXPECT_EQ(log.lines.front(), "T:ERROR:meter:" + why);
    }
}

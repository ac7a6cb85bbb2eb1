#include "support/InstrumentConfig.hpp"
#include "support/MisbehavingPeer.hpp"
#include "support/WaitUntil.hpp"

#include <chip_tools/basic/Messager.hpp>
#include <chip_tools/measurements/KeithleyMultimeter2701.hpp>
#include <chip_tools/measurements/ScpiLink.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using chip_tools::measurements::ScpiLink;
using namespace chip_tools::errcode;
using Manner = MisbehavingPeer::Manner;
using Multimeter = chip_tools::measurements::KeithleyMultimeter2701<ScpiLink>;
using std::chrono::milliseconds;

namespace {

const std::string REOPENING = "T:WARNING:meter:reopening the connection to 127.0.0.1:";

struct Outcome {
    errcode_t code;
    double value; // value holds 7 before each query
};

const Outcome FAILED{device_io_failed, 7};

// A message log the query's thread and the test's may write at once.
class SharedLog : public chip_tools::Messager {
public:
    SharedLog() : Messager(":", "T") {}

    // Lines that start with start.
    std::size_t count(const std::string& start)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return static_cast<std::size_t>(
            std::count_if(lines_.begin(), lines_.end(),
                          [&](const std::string& line) { return line.rfind(start, 0) == 0; }));
    }

private:
    errcode_t raw_write(const std::string& line) override
    {
        std::lock_guard<std::mutex> hold(mutex_);
        lines_.push_back(line);
        return success;
    }

    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A meter connected to peer, logging to log.
struct MeterAgainst {
    MeterAgainst(const MisbehavingPeer& peer, unsigned timeout_ms)
    {
        meter.set_personal_messager(log);
        EXPECT_EQ(meter.initialize(instrument_config("meter", peer.port(), timeout_ms)), success);
        EXPECT_EQ(meter.connect(), success);
    }
    ~MeterAgainst() { meter.disconnect(); }

    Outcome measure()
    {
        double value = 7;
        const errcode_t code = meter.get_voltage(value);
        return {code, value};
    }

    std::size_t logged(const std::string& start) { return log.count(start); }

    SharedLog log;
    Multimeter meter{"meter"};
};

// Runs a measurement on a thread of its own: for one that blocks until another thread acts.
class MeasurementInFlight {
public:
    explicit MeasurementInFlight(MeterAgainst& bench)
        : thread_([this, &bench] {
              outcome_ = bench.measure();
              ended_ = true;
          })
    {
    }
    ~MeasurementInFlight() { thread_.join(); }

    // Whether it ended within wait_until's bound, far below the Timeout of these tests.
    bool ended() const
    {
        return wait_until([this] { return ended_.load(); });
    }
    Outcome outcome() const { return outcome_; }

private:
    Outcome outcome_{success, 0};
    std::atomic<bool> ended_{false};
    std::thread thread_;
};

void PrintTo(const Outcome& outcome, std::ostream* out)
{
    *out << err_to_str(outcome.code) << " " << outcome.value;
}

bool operator==(const Outcome& a, const Outcome& b)
{
    return a.code == b.code && a.value == b.value;
}

} // namespace

// Two queries in a row against each kind of misbehaving meter. A query whose Timeout ran out
// leaves its connection for a fresh one, so that a reply still on its way dies with the old
// one instead of answering the second question.
TEST(MisbehavingMeter, EachQueryGetsItsOwnAnswerOrFails)
{
    constexpr unsigned TIMEOUT_MS = 1000;
    struct Case {
        const char* what;
        Manner manner;
        milliseconds pause;
        Outcome first;
        Outcome second;
        bool reopened;
    };
    const Case cases[] = {
        // Every byte comes well within the Timeout, the whole reply long after it.
        {"trickling", Manner::trickling, milliseconds(250), FAILED, {success, 2}, true},
        // 1250 ms against 1000, as 2.5 s against 2 s: the reply comes during the second query.
        {"late", Manner::late, milliseconds(1250), FAILED, {success, 2}, true},
        {"silent", Manner::silent, milliseconds(0), FAILED, {success, 2}, true},
        // What follows the line feed answers nothing.
        {"repeating", Manner::repeating, milliseconds(0), {success, 1}, {success, 2}, false},
        // The meter closed the connection: the next query opens another.
        {"closing", Manner::closing, milliseconds(0), FAILED, {success, 2}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MisbehavingPeer peer(c.manner, c.pause);
        MeterAgainst bench(peer, TIMEOUT_MS);
        EXPECT_EQ(bench.measure(), c.first);
        EXPECT_EQ(bench.measure(), c.second);
        EXPECT_EQ(peer.connections(), c.reopened ? 2 : 1);
        EXPECT_EQ(bench.logged(REOPENING), c.reopened ? 1u : 0u);
    }
}

// An interrupt ends a query waiting on any of them long before its Timeout, holds off every
// query after it without sending, and once resumed the next query goes out on a fresh
// connection and gets its own answer.
TEST(MisbehavingMeter, InterruptEndsTheWaitAtOnce)
{
    constexpr unsigned TIMEOUT_MS = 60000;
    struct Case {
        const char* what;
        Manner manner;
        milliseconds pause;
    };
    const Case cases[] = {
        {"trickling", Manner::trickling, milliseconds(1000)},
        {"late", Manner::late, milliseconds(60000)},
        {"silent", Manner::silent, milliseconds(0)},
        {"closing", Manner::closing, milliseconds(60000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MisbehavingPeer peer(c.manner, c.pause);
        MeterAgainst bench(peer, TIMEOUT_MS);
        {
            MeasurementInFlight waiting(bench);
            ASSERT_TRUE(wait_until([&] { return peer.commands().size() == 1; }));
            bench.meter.interrupt();
            ASSERT_TRUE(waiting.ended()) << "the interrupt did not end the query";
            EXPECT_EQ(waiting.outcome(), FAILED);
        }
        EXPECT_EQ(bench.measure(), FAILED);
        EXPECT_EQ(bench.logged("T:ERROR:meter:the exchange with 127.0.0.1:"), 2u);

        bench.meter.resume();
        EXPECT_EQ(bench.measure(), (Outcome{success, 2}));
        EXPECT_EQ(peer.commands().size(), 2u);
        EXPECT_EQ(bench.logged(REOPENING), 1u);
    }
}

// Closing the link ends a query waiting for its reply instead of waiting behind it; the link
// connects again as before.
TEST(MisbehavingMeter, DisconnectDoesNotWaitBehindAQuery)
{
    MisbehavingPeer peer(Manner::silent, milliseconds(0));
    MeterAgainst bench(peer, 60000);
    std::atomic<bool> disconnected{false};
    {
        MeasurementInFlight waiting(bench);
        ASSERT_TRUE(wait_until([&] { return peer.commands().size() == 1; }));
        std::thread closing([&] {
            EXPECT_EQ(bench.meter.disconnect(), success);
            disconnected = true;
        });
        const bool ended = waiting.ended();
        EXPECT_TRUE(wait_until([&] { return disconnected.load(); }))
            << "the disconnect waited behind the query";
        closing.join();
        ASSERT_TRUE(ended);
        EXPECT_EQ(waiting.outcome(), FAILED);
    }
    EXPECT_FALSE(bench.meter.has_connection());

    ASSERT_EQ(bench.meter.connect(), success);
    EXPECT_EQ(bench.measure(), (Outcome{success, 2}));
    EXPECT_EQ(bench.logged(REOPENING), 0u);
}

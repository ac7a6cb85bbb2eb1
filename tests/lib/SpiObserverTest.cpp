#include "support/SimulatedFx2.hpp"
#include "support/WaitUntil.hpp"

#include <korvan/SpiObserver.hpp>
#include <korvan/Stand.hpp>
#include <korvan/sim/SimulatedBoard.hpp>

#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

using korvan::EvalBoard;
using korvan::SpiExchange;
using korvan::SpiObserver;
using korvan::Stand;
using korvan::sim::SimulatedBoard;
using korvan::sim::UsbFault;
using korvan::sim::UsbStep;
using namespace chip_tools::errcode;

namespace {

// A report as sent word, received word, read command: a tuple, so failures print all three.
using Seen = std::tuple<std::uint32_t, std::uint32_t, bool>;
// Stands for a reply no test can know (whatever another caller left in the chip's output); no
// 24-bit word has this value.
constexpr std::uint32_t UNKNOWN = 0xFFFFFFFF;

Seen seen(const SpiExchange& exchange) { return {exchange.sent, exchange.received, exchange.read}; }

// Collects reports from any thread, with the thread each one came on.
class Recorder {
public:
    SpiObserver observer()
    {
        return [this](const SpiExchange& exchange) {
            std::lock_guard<std::mutex> hold(mutex_);
            reports_.emplace_back(std::this_thread::get_id(), seen(exchange));
        };
    }

    std::vector<Seen> all() const
    {
        return select([](std::thread::id) { return true; });
    }

    std::vector<Seen> from(std::thread::id thread) const
    {
        return select([thread](std::thread::id on) { return on == thread; });
    }

    std::size_t size() const
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return reports_.size();
    }

private:
    template <typename Which> std::vector<Seen> select(Which which) const
    {
        std::lock_guard<std::mutex> hold(mutex_);
        std::vector<Seen> selected;
        for (const auto& [thread, report] : reports_)
            if (which(thread))
                selected.push_back(report);
        return selected;
    }

    mutable std::mutex mutex_;
    std::vector<std::pair<std::thread::id, Seen>> reports_;
};

// The bench singleton on a fresh simulated board; no observer outlives a test.
struct SpiReports : ::testing::Test {
    std::shared_ptr<SimulatedBoard> sim = std::make_shared<SimulatedBoard>();
    Stand& stand = *Stand::instance();
    EvalBoard& board = stand.board;
    Recorder recorder;
    Recorder other;

    SpiReports()
    {
        sim->set_renumeration_delay(std::chrono::milliseconds(5));
        board.set_spi_observer({});
        board.set_usb_backend(sim);
    }

    ~SpiReports() override
    {
        board.set_spi_observer({});
        stand.disconnect();
    }

    void connect()
    {
        ASSERT_EQ(stand.configure(simulated_stand_config()), success);
        ASSERT_EQ(stand.connect(), success);
        sim->clear_journal();
    }

    void TearDown() override { expect_no_violations(*sim); }
};

} // namespace

TEST_F(SpiReports, BoardExchangesReportTheWordSentAndTheReply)
{
    connect();
    board.set_spi_observer(recorder.observer());
    unsigned int read = 0;
    sim->override_next_reply({0xAB, 0xCD, 0xEF});
    ASSERT_EQ(board.spi_wr(0x12345678, read), success);
    // Reported before the call returns, on the calling thread.
    EXPECT_EQ(recorder.from(std::this_thread::get_id()),
              (std::vector<Seen>{{0x345678, 0xEFCDAB, false}}));

    ASSERT_EQ(board.spi_rd(0x812345, read), success);
    EXPECT_EQ(recorder.all(),
              (std::vector<Seen>{{0x345678, 0xEFCDAB, false}, {0x812345, 0x45678, true}}));
}

TEST_F(SpiReports, BenchOperationsReportEachOfTheirExchangesInOrder)
{
    connect();
    sim->chip().set_register_value(2, 0x2A2A2);
    ASSERT_EQ(stand.write_register(8, 0x11111), success); // a known word in the chip's output
    board.set_spi_observer(recorder.observer());

    ASSERT_EQ(stand.write_register(7, 0x77777), success);
    unsigned int read = 0;
    ASSERT_EQ(stand.write_register(4, 0x54321, read), success);
    ASSERT_EQ(stand.read_register(2, read), success);
    EXPECT_EQ(recorder.all(), (std::vector<Seen>{
                                  {0x777777, 0x11111, false},
                                  // With read-back: the second reply is the register written.
                                  {0x454321, 0x77777, false},
                                  {0x454321, 0x54321, false},
                                  // A read: select register 2, then shift it out.
                                  {0xE00002, 0x54321, true},
                                  {0xB00000, 0x2A2A2, true},
                              }));
}

TEST_F(SpiReports, ReportsWaitUntilTheBoardIsFree)
{
    connect();
    // Whether another thread could take the board while each report ran: a recursive lock
    // would let the reporting thread itself in even if it still held the board.
    std::vector<std::pair<Seen, bool>> probes;
    board.set_spi_observer([&](const SpiExchange& exchange) {
        const bool free = std::async(std::launch::async, [&] {
                              if (!board.try_lock())
                                  return false;
                              board.unlock();
                              return true;
                          }).get();
        probes.emplace_back(seen(exchange), free);
    });

    unsigned int read = 0;
    ASSERT_EQ(stand.write_register(4, 0x54321, read), success);
    {
        std::lock_guard<EvalBoard> hold(board);
        ASSERT_EQ(stand.write_register(5, 0x55555), success);
        ASSERT_EQ(stand.read_register(4, read), success);
        EXPECT_EQ(probes.size(), 2u) << "reported while the caller still held the board";
    }
    EXPECT_EQ(probes, (std::vector<std::pair<Seen, bool>>{
                          {{0x454321, 0x0, false}, true},
                          {{0x454321, 0x54321, false}, true},
                          {{0x555555, 0x54321, false}, true},
                          {{0xE00004, 0x55555, true}, true},
                          {{0xB00000, 0x54321, true}, true},
                      }));
}

TEST_F(SpiReports, FailedExchangesReportNothing)
{
    connect();
    board.set_spi_observer(recorder.observer());
    const std::pair<const char*, std::function<void()>> failures[] = {
        {"command not taken", [&] { sim->inject_fault(UsbStep::bulk_out, UsbFault::error); }},
        {"command cut short",
         [&] { sim->inject_fault(UsbStep::bulk_out, UsbFault::short_transfer); }},
        {"short reply",
         [&] {
             sim->override_next_reply({0x01, 0x02});
         }},
    };
    for (const auto& [name, inject] : failures) {
        SCOPED_TRACE(name);
        inject();
        unsigned int read = 0;
        EXPECT_EQ(board.spi_rd(0xB00000, read), device_io_failed);
        EXPECT_EQ(recorder.size(), 0u);
    }

    // A write with read-back whose second reply never comes reports only the first exchange.
    // Last, as the board still holds that reply.
    sim->inject_fault(UsbStep::bulk_in, UsbFault::timeout, 1);
    unsigned int read = 0;
    EXPECT_EQ(stand.write_register(4, 0x1, read), device_io_failed);
    ASSERT_EQ(recorder.size(), 1u);
    EXPECT_EQ(std::get<0>(recorder.all().front()), 0x400001u);
}

TEST_F(SpiReports, AnEmptyObserverStopsReportsAndANewOneTakesOver)
{
    connect();
    board.set_spi_observer(recorder.observer());
    ASSERT_EQ(stand.write_register(1, 0x1), success);
    board.set_spi_observer({});
    ASSERT_EQ(stand.write_register(1, 0x2), success);
    board.set_spi_observer(other.observer());
    ASSERT_EQ(stand.write_register(1, 0x3), success);
    EXPECT_EQ(recorder.all(), (std::vector<Seen>{{0x100001, 0x0, false}}));
    EXPECT_EQ(other.all(), (std::vector<Seen>{{0x100003, 0x2, false}}));
}

namespace {
// Tells whether the observer that owns it was destroyed. Static, so the observer can look
// without touching its own, possibly destroyed, captures.
struct Sentinel {
    static inline std::atomic<bool> destroyed{false};
    static inline std::atomic<int> alive_after_removal{0};
    ~Sentinel() { destroyed = true; }
};
} // namespace

TEST_F(SpiReports, AnObserverThatRemovesItselfLivesUntilItReturns)
{
    connect();
    Sentinel::destroyed = false;
    Sentinel::alive_after_removal = 0;
    board.set_spi_observer([sentinel = std::make_shared<Sentinel>()](const SpiExchange&) {
        Stand::instance()->board.set_spi_observer({});
        if (!Sentinel::destroyed && sentinel)
            ++Sentinel::alive_after_removal;
    });
    unsigned int read = 0;
    ASSERT_EQ(board.spi_wr(0x100001, read), success);
    EXPECT_EQ(Sentinel::alive_after_removal, 1);
    EXPECT_TRUE(Sentinel::destroyed) << "the last copy goes once the report is done";
    ASSERT_EQ(board.spi_wr(0x100002, read), success);
    EXPECT_EQ(Sentinel::alive_after_removal, 1);
}

TEST_F(SpiReports, AThrowingObserverLosesOnlyThatReport)
{
    connect();
    int calls = 0;
    board.set_spi_observer([&](const SpiExchange&) {
        ++calls;
        throw std::runtime_error("log full");
    });
    unsigned int read = 0;
    EXPECT_EQ(stand.read_register(2, read), success);
    EXPECT_EQ(calls, 2);
    EXPECT_TRUE(board.try_lock()) << "the board stayed held";
    board.unlock();
}

namespace {

// The program's three callers: the window writing a register, the script console writing
// with read-back, the polling timer reading a register nobody writes. Each one's words are
// its own, so every report can be traced to the exchange that made it.
class Callers {
public:
    static constexpr std::size_t COUNT = 3;
    static constexpr std::uint32_t POLLED = 0x33333; // in register 3

    explicit Callers(Stand& stand) : stand_(stand) {}
    ~Callers() { stop(); }

    // Runs each caller for the given number of iterations, or until stop() for 0.
    void start(unsigned iterations)
    {
        for (std::size_t caller = 0; caller < COUNT; ++caller) {
            threads_[caller] = std::thread([this, caller, iterations] {
                for (unsigned i = 1; (iterations == 0 || i <= iterations) && !stop_; ++i) {
                    if (!step(caller, i))
                        ++failures_;
                    ++done_[caller];
                }
            });
            ids_[caller] = threads_[caller].get_id();
        }
    }

    void stop()
    {
        stop_ = true;
        join();
    }

    void join()
    {
        for (std::thread& thread : threads_)
            if (thread.joinable())
                thread.join();
    }

    std::thread::id id(std::size_t caller) const { return ids_[caller]; }
    unsigned done(std::size_t caller) const { return done_[caller]; }
    unsigned total() const { return done_[0] + done_[1] + done_[2]; }
    int failures() const { return failures_; }

    // What a caller's first iterations report, with UNKNOWN for replies it cannot know.
    static std::vector<Seen> expected(std::size_t caller, unsigned iterations)
    {
        std::vector<Seen> reports;
        for (unsigned i = 1; i <= iterations; ++i) {
            if (caller == 0) {
                reports.emplace_back(0x100000 | i, UNKNOWN, false);
            } else if (caller == 1) {
                reports.emplace_back(0x200000 | i, UNKNOWN, false);
                reports.emplace_back(0x200000 | i, i, false);
            } else {
                reports.emplace_back(0xE00003, UNKNOWN, true);
                reports.emplace_back(0xB00000, POLLED, true);
            }
        }
        return reports;
    }

private:
    bool step(std::size_t caller, unsigned i)
    {
        unsigned int read = 0;
        if (caller == 0)
            return stand_.write_register(1, i) == success;
        if (caller == 1)
            return stand_.write_register(2, i, read) == success && read == i;
        return stand_.read_register(3, read) == success && read == POLLED;
    }

    Stand& stand_;
    std::array<std::thread, COUNT> threads_;
    std::array<std::thread::id, COUNT> ids_;
    std::array<std::atomic<unsigned>, COUNT> done_{};
    std::atomic<int> failures_{0};
    std::atomic<bool> stop_{false};
};

// reports with the replies expected cannot know blanked to UNKNOWN, so the two compare whole.
std::vector<Seen> blanked(std::vector<Seen> reports, const std::vector<Seen>& expected)
{
    for (std::size_t k = 0; k < reports.size() && k < expected.size(); ++k)
        if (std::get<1>(expected[k]) == UNKNOWN)
            std::get<1>(reports[k]) = UNKNOWN;
    return reports;
}

} // namespace

TEST_F(SpiReports, ConcurrentExchangesAreEachReportedOnceOnTheirOwnThread)
{
    connect();
    sim->chip().set_register_value(3, Callers::POLLED);
    board.set_spi_observer(recorder.observer());
    constexpr unsigned ITERATIONS = 200;
    Callers callers(stand);
    callers.start(ITERATIONS);
    callers.join();

    EXPECT_EQ(callers.failures(), 0);
    for (std::size_t caller = 0; caller < Callers::COUNT; ++caller) {
        SCOPED_TRACE(caller);
        const std::vector<Seen> expected = Callers::expected(caller, ITERATIONS);
        EXPECT_EQ(blanked(recorder.from(callers.id(caller)), expected), expected);
    }
    EXPECT_EQ(recorder.size(), 5 * ITERATIONS);
}

TEST_F(SpiReports, ReplacingAndRemovingTheObserverMidRunLosesNoReportAndRepeatsNone)
{
    connect();
    sim->chip().set_register_value(3, Callers::POLLED);
    board.set_spi_observer(recorder.observer());
    Callers callers(stand);
    callers.start(0);
    ASSERT_TRUE(wait_until([&] { return recorder.size() >= 100; }));
    board.set_spi_observer(other.observer());
    ASSERT_TRUE(wait_until([&] { return other.size() >= 100; }));
    board.set_spi_observer({});
    const unsigned at_removal = callers.total();
    ASSERT_TRUE(wait_until([&] { return callers.total() >= at_removal + 100; }));
    callers.stop();

    EXPECT_EQ(callers.failures(), 0);
    // Per caller, the first observer saw the start of its exchanges and the second the next
    // ones, with nothing missing in between or repeated; the end went unreported.
    std::size_t reported = 0;
    for (std::size_t caller = 0; caller < Callers::COUNT; ++caller) {
        SCOPED_TRACE(caller);
        std::vector<Seen> reports = recorder.from(callers.id(caller));
        const std::vector<Seen> later = other.from(callers.id(caller));
        reports.insert(reports.end(), later.begin(), later.end());
        std::vector<Seen> expected = Callers::expected(caller, callers.done(caller));
        ASSERT_LE(reports.size(), expected.size());
        expected.resize(reports.size());
        EXPECT_EQ(blanked(reports, expected), expected);
        reported += reports.size();
    }
    const std::size_t exchanges = callers.done(0) + 2 * callers.done(1) + 2 * callers.done(2);
    EXPECT_LT(reported, exchanges);
}

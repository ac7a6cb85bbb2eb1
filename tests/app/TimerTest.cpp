#include "common/Timer.hpp"
#include "support/WaitUntil.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

// What the job saw at each call: when it began and ended, and the counter during the call.
struct Call {
    Clock::time_point begin;
    Clock::time_point end;
    std::size_t cycle;
};

// A timer whose job records every call; the job can be made to take a while.
class TimerTest : public ::testing::Test {
public:
    // A test that gives up early must not leave the worker calling into a half-destroyed
    // fixture; the Timer's own destructor would run with timer_ already cleared.
    ~TimerTest() override
    {
        if (timer_) {
            timer_->stop();
        }
    }

protected:
    void make_timer(std::size_t period_ms, milliseconds job_duration = milliseconds(0))
    {
        timer_ = std::make_unique<chip_tools::Timer>(
            [this, job_duration] {
                Call call{Clock::now(), {}, timer_->get_current_cycle()};
                if (job_duration.count() > 0) {
                    std::this_thread::sleep_for(job_duration);
                }
                call.end = Clock::now();
                std::lock_guard<std::mutex> lock(mutex_);
                calls_.push_back(call);
            },
            period_ms);
    }

    std::vector<Call> calls()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return calls_;
    }

    std::size_t call_count() { return calls().size(); }

    bool wait_for_calls(std::size_t count)
    {
        return wait_until([&] { return call_count() >= count; });
    }

    std::mutex mutex_;
    std::vector<Call> calls_;
    std::unique_ptr<chip_tools::Timer> timer_;
};

TEST_F(TimerTest, IdleTimerStopsJoinsAndDestroysQuietly)
{
    make_timer(10);
    EXPECT_FALSE(timer_->is_running());
    timer_->stop();
    EXPECT_FALSE(timer_->is_running());
    EXPECT_TRUE(timer_->join(0));
    EXPECT_TRUE(timer_->join(1000));
    timer_.reset();
    EXPECT_EQ(call_count(), 0u);
}

TEST_F(TimerTest, StartOnRunningTimerKeepsTheCount)
{
    make_timer(10);
    timer_->start();
    ASSERT_TRUE(wait_for_calls(3));
    timer_->start();
    ASSERT_TRUE(timer_->is_running());
    const std::size_t before = call_count();
    ASSERT_TRUE(wait_for_calls(before + 3));
    timer_->stop();

    // A second worker or a reset would break the run 1, 2, 3, ... of the counter.
    const auto seen = calls();
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].cycle, i + 1) << "call " << i;
    }
    EXPECT_EQ(timer_->get_current_cycle(), seen.size());
}

TEST_F(TimerTest, JoinTimesOutOnRunningTimerAndStopDoesNotWaitForTheDeadline)
{
    make_timer(10000);
    const auto began = Clock::now();
    timer_->start();
    EXPECT_FALSE(timer_->join(0));
    EXPECT_FALSE(timer_->join(20));
    EXPECT_TRUE(timer_->is_running());
    timer_->stop();
    EXPECT_FALSE(timer_->is_running());
    EXPECT_TRUE(timer_->join(0));
    EXPECT_LT(Clock::now() - began, milliseconds(3000));
    EXPECT_EQ(call_count(), 0u);
}

TEST(TimerRunTest, RestartBeginsNewCountAndNewSchedule)
{
    // A run at period 0 can leave a completion queued in the event loop when stop() lands; it
    // must neither call the job early after the restart nor start a second chain of deadlines.
    // Whether one is queued is down to timing: the job at period 0 is kept as short as can be
    // so the worker spends its time in the event loop, and there are many short rounds.
    constexpr std::size_t PERIOD_MS = 3;
    constexpr std::size_t ROUNDS = 80;
    std::atomic<bool> recording{false};
    std::atomic<std::size_t> spins{0};
    std::mutex mutex;
    std::vector<std::pair<Clock::time_point, std::size_t>> seen;
    chip_tools::Timer* self = nullptr;
    chip_tools::Timer timer(
        [&] {
            if (!recording) {
                ++spins;
                return;
            }
            const auto now = Clock::now();
            std::lock_guard<std::mutex> lock(mutex);
            seen.emplace_back(now, self->get_current_cycle());
        },
        0);
    self = &timer;
    const auto recorded = [&] {
        std::lock_guard<std::mutex> lock(mutex);
        return seen.size();
    };

    for (std::size_t round = 0; round < ROUNDS; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        recording = false;
        spins = 0;
        timer.set_period(0);
        timer.start();
        ASSERT_TRUE(wait_until([&] { return spins >= 20; }));
        timer.stop();
        EXPECT_EQ(timer.get_current_cycle(), spins.load());

        {
            std::lock_guard<std::mutex> lock(mutex);
            seen.clear();
        }
        recording = true;
        timer.set_period(PERIOD_MS);
        const auto restarted = Clock::now();
        timer.start();
        ASSERT_TRUE(wait_until([&] { return recorded() >= 2; }));
        timer.stop();

        std::lock_guard<std::mutex> lock(mutex);
        for (std::size_t i = 0; i < seen.size(); ++i) {
            const std::size_t k = i + 1;
            EXPECT_EQ(seen[i].second, k) << "call " << k << " after the restart";
            EXPECT_GE(seen[i].first - restarted, milliseconds(k * PERIOD_MS))
                << "call " << k << " after the restart";
        }
    }
}

TEST_F(TimerTest, NewPeriodAppliesFromTheNextDeadline)
{
    constexpr std::size_t OLD_MS = 20;
    constexpr std::size_t NEW_MS = 100;
    make_timer(OLD_MS);
    const auto started = Clock::now();
    timer_->start();
    ASSERT_TRUE(wait_for_calls(1));
    timer_->set_period(NEW_MS);
    EXPECT_EQ(timer_->get_period(), NEW_MS);
    // Calls that began after this point computed their successor's deadline with the new
    // period; up to then deadlines were at least OLD_MS apart.
    const std::size_t changed_at = call_count();
    ASSERT_TRUE(wait_for_calls(changed_at + 3));
    timer_->stop();

    // Deadline k lies at least changed_at + 1 old periods and then new periods after the start;
    // this cannot be met by a timer that kept the old period.
    const auto seen = calls();
    for (std::size_t k = changed_at + 2; k <= changed_at + 3; ++k) {
        const auto earliest =
            milliseconds((changed_at + 1) * OLD_MS + (k - changed_at - 1) * NEW_MS);
        EXPECT_GE(seen[k - 1].begin - started, earliest) << "call " << k;
    }
}

TEST(TimerRunTest, ZeroPeriodRunsBackToBackUntilStopped)
{
    // Thousands of calls within the bound rule out any pause or polling step between them.
    std::atomic<std::size_t> calls{0};
    chip_tools::Timer timer([&calls] { ++calls; }, 0);
    timer.start();
    EXPECT_TRUE(wait_until([&] { return calls >= 5000; }));
    timer.stop();
    EXPECT_FALSE(timer.is_running());
    EXPECT_EQ(timer.get_current_cycle(), calls.load());
}

TEST_F(TimerTest, SlowJobIsCalledAgainAtOnceAndEveryCallCounted)
{
    constexpr std::size_t PERIOD_MS = 100;
    constexpr milliseconds JOB{250};
    make_timer(PERIOD_MS, JOB);
    const auto started = Clock::now();
    timer_->start();
    ASSERT_TRUE(wait_for_calls(1));
    // The second call is due before the first ends; stop() lands during it and lets it finish.
    ASSERT_TRUE(wait_until([&] { return timer_->get_current_cycle() >= 2; }));
    timer_->stop();

    const auto seen = calls();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(timer_->get_current_cycle(), 2u);
    EXPECT_GE(seen[0].begin - started, milliseconds(PERIOD_MS));
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].cycle, i + 1);
        EXPECT_GE(seen[i].end - seen[i].begin, JOB);
    }
    // Calls never overlap: the next one waits for the job, not for a later period.
    EXPECT_GE(seen[1].begin, seen[0].end);
}

TEST_F(TimerTest, CurrentCycleSignalCarriesTheCountBeforeEachCall)
{
    std::mutex mutex;
    std::vector<std::size_t> signalled;
    std::vector<std::size_t> calls_before;
    make_timer(10);
    timer_->current_cycle.connect([&](std::size_t cycle) {
        const std::size_t done = call_count();
        std::lock_guard<std::mutex> lock(mutex);
        signalled.push_back(cycle);
        calls_before.push_back(done);
    });
    timer_->start();
    const bool called = wait_for_calls(3);
    // Stopped before any check: the slot refers to this test's locals.
    timer_->stop();
    ASSERT_TRUE(called);

    const auto seen = calls();
    std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(signalled.size(), seen.size());
    for (std::size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(signalled[i], i + 1);
        EXPECT_EQ(seen[i].cycle, signalled[i]);
        EXPECT_EQ(calls_before[i], i) << "signal " << i + 1 << " came after its job";
    }
}

} // namespace

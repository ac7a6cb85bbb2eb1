#include "common/Timer.hpp"

#include <boost/asio/error.hpp>
#include <boost/chrono/duration.hpp>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/thread/thread.hpp>

namespace chip_tools {

Timer::Timer(const std::function<void()>& job, std::size_t period_ms)
    : job_(job), period_ms_(period_ms), current_cycle_(0), timer_(io_service_)
{
}

// join() throws only on misuse (the worker destroying its own timer would deadlock), which is
// best ended at once.
// NOLINTNEXTLINE(bugprone-exception-escape)
Timer::~Timer() { stop(); }

void Timer::start()
{
    if (is_running()) {
        return;
    }
    // Done here rather than on the worker: a stop() that arrives before the worker reaches
    // its event loop must not be undone by a reset coming after it.
    io_service_.restart();
    thread_ = std::make_unique<boost::thread>([this] { thread_total_job(); });
}

void Timer::stop()
{
    if (!is_running()) {
        return;
    }
    io_service_.stop();
    thread_->join();
}

bool Timer::is_running() const { return thread_ && thread_->joinable(); }

bool Timer::join(std::size_t milliseconds)
{
    if (!is_running()) {
        return true;
    }
    return thread_->try_join_for(boost::chrono::milliseconds(milliseconds));
}

void Timer::set_period(std::size_t period_ms) { period_ms_ = period_ms; }

std::size_t Timer::get_period() const { return period_ms_; }

std::size_t Timer::get_current_cycle() const { return current_cycle_; }

void Timer::thread_total_job()
{
    current_cycle_ = 0;
    ++run_;
    // Re-arming cancels a wait left over from an earlier run; its completion is discarded.
    timer_.expires_from_now(boost::posix_time::milliseconds(period_ms_.load()));
    wait_for_deadline();
    io_service_.run();
}

void Timer::wait_for_deadline()
{
    const std::size_t run = run_;
    timer_.async_wait(
        [this, run](const boost::system::error_code& error) { on_timer_expired(error, run); });
}

void Timer::on_timer_expired(const boost::system::error_code& error, std::size_t run)
{
    if (error == boost::asio::error::operation_aborted || run != run_) {
        return;
    }
    const std::size_t cycle = ++current_cycle_;
    current_cycle(cycle);
    job_();
    // From the previous deadline, not from now, so the job's duration does not shift the
    // schedule; a deadline already past completes at once.
    timer_.expires_at(timer_.expires_at() + boost::posix_time::milliseconds(period_ms_.load()));
    wait_for_deadline();
}

} // namespace chip_tools

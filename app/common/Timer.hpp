#pragma once

#include <boost/asio/deadline_timer.hpp>
#include <boost/asio/io_service.hpp>
#include <boost/signals2/signal.hpp>
#include <boost/system/error_code.hpp>
#include <boost/thread/thread.hpp>

#include <atomic>
#include <cstddef>
#include <functional>
#include <memory>

namespace chip_tools {

// Calls a job on a worker thread of its own, once per period, until stopped. Deadlines are
// absolute and each one follows its predecessor, so the schedule does not drift with the
// job's duration; a job slower than the period is called again at once, never skipped.
//
// start, stop, join, is_running and set_period belong to the owner's thread; the job and
// current_cycle run on the worker. stop and join must not be called from inside the job.
class Timer {
public:
    // Emitted on the worker thread at each cycle with the cycle number, just before the job.
    boost::signals2::signal<void(std::size_t)> current_cycle;

    Timer(const std::function<void()>& job, std::size_t period_ms);
    // NOLINTNEXTLINE(bugprone-exception-escape): see its definition
    ~Timer();

    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;

    void start();
    // Lets a job call in progress finish, then ends the worker thread.
    void stop();
    bool is_running() const;
    // True once the worker has ended and been joined, or when none was running.
    bool join(std::size_t milliseconds);

    // Takes effect from the next deadline computed; the one being waited for stays.
    void set_period(std::size_t period_ms);
    std::size_t get_period() const;
    // Job calls since the worker last started; the k-th call sees k.
    std::size_t get_current_cycle() const;

private:
    void on_timer_expired(const boost::system::error_code& error, std::size_t run);
    void thread_total_job();
    void wait_for_deadline();

    std::function<void()> job_;
    std::atomic<std::size_t> period_ms_;
    std::atomic<std::size_t> current_cycle_;
    std::unique_ptr<boost::thread> thread_;
    boost::asio::io_service io_service_;
    boost::asio::deadline_timer timer_;
    // Which start the worker serves; touched only on the worker thread. A completion queued
    // when an earlier run was stopped still sits in the event loop and must not revive it.
    std::size_t run_ = 0;
};

} // namespace chip_tools

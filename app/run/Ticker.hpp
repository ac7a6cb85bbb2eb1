#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace korvan::run {

// Calls tick every period on a thread of its own, from its construction to its destruction.
class Ticker {
public:
    Ticker(std::chrono::milliseconds period, std::function<void()> tick);
    // Returns once a tick under way has ended; none comes after.
    ~Ticker();

    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

private:
    void run();

    const std::chrono::milliseconds period_;
    const std::function<void()> tick_;
    std::mutex mutex_;
    std::condition_variable stop_asked_;
    bool stopping_ = false;
    // Last: it starts once everything it reads is made.
    std::thread thread_;
};

} // namespace korvan::run

#include "run/Ticker.hpp"

#include <utility>

namespace korvan::run {

Ticker::Ticker(std::chrono::milliseconds period, std::function<void()> tick)
    : period_(period), tick_(std::move(tick)), thread_(&Ticker::run, this)
{
}

Ticker::~Ticker()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    stop_asked_.notify_all();
    thread_.join();
}

void Ticker::run()
{
    std::unique_lock<std::mutex> lock(mutex_);
    // From the end of the last tick: a tick held up, by a write into a full pipe say, is not
    // followed by a burst of others.
    while (!stop_asked_.wait_for(lock, period_, [this] { return stopping_; })) {
        lock.unlock();
        tick_();
        lock.lock();
    }
}

} // namespace korvan::run

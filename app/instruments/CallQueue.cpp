/*
 * Hands calls from the pushing threads to one worker through a deque; mutex_ guards both the deque
 * and closing_.
 */
#include "instruments/CallQueue.hpp"

#include <utility>

namespace korvan::controller {

CallQueue::CallQueue() : thread_([this] { run(); }) {}

CallQueue::~CallQueue()
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        closing_ = true;
        calls_.clear();
    }
    wake_.notify_one();
    thread_.join();
}

void CallQueue::push(std::function<void()> call)
{
    {
        std::lock_guard<std::mutex> hold(mutex_);
        calls_.push_back(std::move(call));
    }
    wake_.notify_one();
}

void CallQueue::run()
{
    for (;;) {
        std::function<void()> call;
        {
            std::unique_lock<std::mutex> hold(mutex_);
            // The condition is tested before sleeping, so a push made while the worker was busy is
            // not missed.
            wake_.wait(hold, [this] { return closing_ || !calls_.empty(); });
            if (closing_)
                return;
            call = std::move(calls_.front());
            calls_.pop_front();
        }
        // Run with the mutex released, so push() does not wait for a long call.
        call();
    }
}

} // namespace korvan::controller

#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace korvan::controller {

// Runs calls on a thread of its own, one at a time in the order pushed. Going, it drops the
// calls still waiting and waits for the one running. The calls change hands under a mutex and
// the thread is joined, so what a call reads is ordered for ThreadSanitizer too, which sees
// neither Qt's event queue nor QThread::wait.
class CallQueue {
public:
    CallQueue();
    ~CallQueue();

    CallQueue(const CallQueue&) = delete;
    CallQueue& operator=(const CallQueue&) = delete;

    void push(std::function<void()> call);

private:
    void run();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> calls_;
    bool closing_ = false;
    // Last: it starts once the rest is there.
    std::thread thread_;
};

} // namespace korvan::controller

#pragma once

#include <condition_variable>
#include <deque>
#include <mutex>

namespace chip_tools::scpi {

// The clients of one server take turns at their calls, first come first served: a client whose
// call ends while another waits goes behind it, so a line of many slow calls holds the
// instrument for another client's query no longer than one of them. A plain mutex lets the
// thread that unlocks take it straight back, and the waiter sleeps through the whole line.
class CallTurns {
public:
    // Holds the turn while it lives.
    class Turn {
    public:
        explicit Turn(CallTurns& turns);
        ~Turn();

        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        CallTurns& turns_;
    };

private:
    struct Waiter {
        std::condition_variable woken;
        bool granted = false;
    };

    void take();
    void give_back();

    std::mutex mutex_;
    bool taken_ = false;
    std::deque<Waiter*> waiting_;
};

} // namespace chip_tools::scpi

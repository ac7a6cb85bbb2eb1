#include <chip_tools/scpi/CallTurns.hpp>

namespace chip_tools::scpi {

CallTurns::Turn::Turn(CallTurns& turns) : turns_(turns) { turns_.take(); }

CallTurns::Turn::~Turn() { turns_.give_back(); }

void CallTurns::take()
{
    std::unique_lock<std::mutex> hold(mutex_);
    if (!taken_) {
        taken_ = true;
        return;
    }
    Waiter waiter;
    waiting_.push_back(&waiter);
    waiter.woken.wait(hold, [&waiter] { return waiter.granted; });
}

void CallTurns::give_back()
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (waiting_.empty()) {
        taken_ = false;
        return;
    }
    // Handed straight to the first waiter: the turn is never free for the giver to take back.
    Waiter* next = waiting_.front();
    waiting_.pop_front();
    next->granted = true;
    next->woken.notify_one();
}

} // namespace chip_tools::scpi

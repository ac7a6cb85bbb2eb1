#include <chip_tools/scpi/CallTurns.hpp>

namespace chip_tools::scpi {

CallTurns::Turn::Turn(CallTurns& turns, Client& client) : turns_(turns) { turns_.take(client); }

CallTurns::Turn::~Turn() { turns_.give_back(); }

void CallTurns::take(Client& client)
{
    if (waiting_.load() > 0 && taken_.load() == client.last_taken) {
        // The last turn was ours and another client waits: it goes first.
        std::unique_lock<std::mutex> hold(deferred_mutex_);
        ++deferring_;
        another_took_.wait(hold, [&] { return taken_.load() != client.last_taken; });
        --deferring_;
    }
    ++waiting_;
    turn_.lock();
    --waiting_;
    client.last_taken = ++taken_;
    if (deferring_.load() > 0) {
        // Under the lock, so that a client between its check and its wait is not missed.
        std::lock_guard<std::mutex> hold(deferred_mutex_);
        another_took_.notify_all();
    }
}

void CallTurns::give_back() { turn_.unlock(); }

} // namespace chip_tools::scpi

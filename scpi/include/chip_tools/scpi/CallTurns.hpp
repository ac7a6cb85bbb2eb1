#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

namespace chip_tools::scpi {

// The clients of one server take turns at their calls: one call at a time, and a client never
// takes two turns in a row while another waits, so a line of many slow calls holds the
// instrument for another client's query no longer than one of them. A plain mutex lets the
// thread that unlocks take it straight back, and the waiter sleeps through the whole line.
// Between clients that want one turn each, the turn goes as a mutex goes: handing it to a
// sleeper in strict order would cost each quick call a wake-up, more than the call itself.
class CallTurns {
public:
    // What a client keeps of its turns between them.
    struct Client {
        unsigned long last_taken = ~0UL;
    };

    // Holds the turn while it lives.
    class Turn {
    public:
        Turn(CallTurns& turns, Client& client);
        ~Turn();

        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        CallTurns& turns_;
    };

private:
    void take(Client& client);
    void give_back();

    std::mutex turn_;
    std::atomic<int> waiting_{0};
    std::atomic<unsigned long> taken_{0};
    // For a client that lets another go first, until another has.
    std::atomic<int> deferring_{0};
    std::mutex deferred_mutex_;
    std::condition_variable another_took_;
};

} // namespace chip_tools::scpi

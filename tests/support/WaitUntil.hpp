#pragma once

#include <chrono>
#include <thread>

// Waits for condition to hold, checking every millisecond, for at most a generous bound;
// returns whether it held. For what another thread does: no fixed sleep guesses its timing.
template <typename Condition> bool wait_until(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

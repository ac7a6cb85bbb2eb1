#pragma once

#include <chrono>
#include <thread>

// Waits for condition to hold, checking it every period, for at most a generous bound;
// returns whether it held. For what another thread does: no fixed sleep guesses its timing.
template <typename Condition>
bool wait_until(Condition condition, std::chrono::milliseconds bound = std::chrono::seconds(5),
                std::chrono::milliseconds period = std::chrono::milliseconds(1))
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(period);
    }
    return true;
}

#pragma once

#include <chrono>
#include <thread>

// Checks condition again every tenth of a second until it holds, for at most a generous bound;
// whether it held. For what a separate daemon does in its own time, checked with a client that
// takes up to a second itself (a browse waits for the daemon to say its list is complete).
template <typename Condition> bool eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return true;
}

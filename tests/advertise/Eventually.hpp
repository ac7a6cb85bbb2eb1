#pragma once

#include "support/WaitUntil.hpp"

#include <chrono>

// wait_until for what a separate daemon does in its own time, checked with a client that takes
// up to a second itself (a browse waits for the daemon to say its list is complete): every
// tenth of a second, for at most half a minute.
template <typename Condition> bool eventually(Condition condition)
{
    return wait_until(condition, std::chrono::seconds(30), std::chrono::milliseconds(100));
}

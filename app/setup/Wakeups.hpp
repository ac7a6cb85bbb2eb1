#pragma once

#include "setup/StopSignals.hpp"

namespace korvan::controller {

// What a headless program's main thread waits for: the end of a step (the connect, then the run),
// or a stop signal (SIGINT, SIGTERM, SIGHUP, SIGPIPE). The signals are blocked in the constructing
// thread, so that every thread started later inherits the block, and are let through only while
// the main thread waits here: they interrupt only that wait, never a bench transfer. So a write
// into a pipe whose reader has gone fails with EPIPE instead, for the program to take as SIGPIPE.
// One instance at a time.
class Wakeups {
public:
    Wakeups();

    // Any thread: the step under way has ended.
    void step_ended();
    // 0 once the step has ended, or the number of the signal that came first.
    int wait();
    // The number of a signal that has come already, else 0; does not wait.
    int signal_pending();

private:
    // The next wake-up, the signals let through meanwhile; -1 when none came in time.
    int take(int timeout_ms);

    StopSignals signals_;
};

} // namespace korvan::controller

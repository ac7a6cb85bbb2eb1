#pragma once

#include <csignal>

namespace korvan::run {

// What korvan-run's main thread waits for: the end of the run, or SIGINT or SIGTERM. A
// self-pipe: the signal handler only writes the signal's number into it. The signals are
// blocked in the constructing thread, so that every thread started later inherits the block
// and they interrupt only wait(), never a bench transfer. One instance at a time.
class Wakeups {
public:
    Wakeups();
    ~Wakeups();

    Wakeups(const Wakeups&) = delete;
    Wakeups& operator=(const Wakeups&) = delete;

    // Any thread: the run has ended.
    void run_ended();
    // 0 once the run has ended, or the number of the signal that came first.
    int wait();

private:
    int read_end_ = -1;
    struct sigaction old_interrupt_ {};
    struct sigaction old_terminate_ {};
};

} // namespace korvan::run

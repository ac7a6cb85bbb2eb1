#pragma once

#include <csignal>

namespace korvan::controller {

// What both programs make of SIGINT, SIGTERM, SIGHUP and SIGPIPE: a self-pipe. The handler
// only writes the signal's number into it, the one thing a handler can do safely; the program
// reads it where it can act, and ends as it would for the user. One instance at a time; the
// handlers that were there before come back when it goes.
class StopSignals {
public:
    StopSignals();
    ~StopSignals();

    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signals taken, for a thread that blocks them.
    static sigset_t set();

    // Readable while a byte waits in the pipe.
    int descriptor() const;
    // Any thread: puts a byte in as the handler does; 0 is no signal's number.
    static void post(unsigned char byte);
    // The next byte, waiting at most timeout_ms (-1: no limit); -1 when none came in time.
    int take(int timeout_ms);

private:
    static constexpr int COUNT = 4;

    int read_end_ = -1;
    struct sigaction old_[COUNT] {};
};

} // namespace korvan::controller

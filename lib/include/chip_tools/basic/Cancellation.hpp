#pragma once

#include <atomic>
#include <chrono>

namespace chip_tools {

// A switch one thread throws to cut another thread's waits short: a wait that polls
// descriptors polls this one beside them, a pause sleeps on it. Once thrown it stays thrown
// until reset(). cancel() and the queries are safe from any thread (cancel() also from a signal
// handler); reset() only while nothing waits on it.
class Cancellation {
public:
    Cancellation();
    ~Cancellation();

    Cancellation(const Cancellation&) = delete;
    Cancellation& operator=(const Cancellation&) = delete;

    void cancel();
    void reset();
    bool cancelled() const;
    // Readable once thrown, for poll(); -1 when the process had no descriptor to spare, and
    // then nothing that needs one to wait could have been opened either.
    int descriptor() const;
    // Sleeps until deadline unless thrown first; false when thrown.
    bool sleep_until(std::chrono::steady_clock::time_point deadline) const;

    // One that nobody throws, for waits outside any cancellable operation; it holds no
    // descriptor, as it has nothing to tell.
    static const Cancellation& never();

private:
    struct Inert {};
    explicit Cancellation(Inert);

    int event_ = -1;
    std::atomic<bool> cancelled_{false};
};

} // namespace chip_tools

#include "setup/StopSignals.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <unistd.h>

namespace korvan::controller {

namespace {

// SIGPIPE among them: a reader gone is a stop, not a death that leaves the bench connected.
constexpr int TAKEN[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

// The handler's only way out; a signal handler can reach nothing else safely.
volatile int write_end = -1;

void wake(int signal)
{
    const int saved = errno;
    StopSignals::post(static_cast<unsigned char>(signal));
    errno = saved;
}

} // namespace

StopSignals::StopSignals()
{
    static_assert(sizeof TAKEN / sizeof TAKEN[0] == COUNT);
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe for the signals");
    read_end_ = ends[0];
    write_end = ends[1];
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);

    struct sigaction action {};
    action.sa_handler = wake;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int k = 0; k < COUNT; ++k)
        sigaction(TAKEN[k], &action, &old_[k]);
}

StopSignals::~StopSignals()
{
    for (int k = 0; k < COUNT; ++k)
        sigaction(TAKEN[k], &old_[k], nullptr);
    ::close(write_end);
    write_end = -1;
    ::close(read_end_);
}

sigset_t StopSignals::set()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : TAKEN)
        sigaddset(&set, signal);
    return set;
}

int StopSignals::descriptor() const { return read_end_; }

void StopSignals::post(unsigned char byte)
{
    // A full pipe already holds a wake-up, so a lost byte changes nothing.
    const ssize_t written = ::write(write_end, &byte, 1);
    static_cast<void>(written);
}

int StopSignals::take(int timeout_ms)
{
    while (true) {
        // poll first: it is never restarted after a handler, and ThreadSanitizer runs a
        // handler at once only inside calls it knows to block, poll among them but not read;
        // a read alone could sleep on with the handler's byte never written.
        pollfd entry{read_end_, POLLIN, 0};
        const int ready = ::poll(&entry, 1, timeout_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return -1;
        unsigned char byte = 0;
        const ssize_t got = ::read(read_end_, &byte, 1);
        if (got == 1)
            return byte;
        if (got < 0 && errno == EINTR)
            continue;
        // The pipe cannot close while this object lives.
        return -1;
    }
}

} // namespace korvan::controller

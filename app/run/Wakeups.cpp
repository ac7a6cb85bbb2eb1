#include "run/Wakeups.hpp"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <stdexcept>
#include <unistd.h>

namespace korvan::run {

namespace {

// The handler's only way out; a signal handler can reach nothing else safely.
volatile int write_end = -1;

void wake(int signal)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signal);
    // A full pipe already holds a wake-up, so a lost byte changes nothing.
    const ssize_t written = ::write(write_end, &byte, 1);
    static_cast<void>(written);
    errno = saved;
}

sigset_t stop_signals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

} // namespace

Wakeups::Wakeups()
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0)
        throw std::runtime_error("no pipe for the signals");
    read_end_ = ends[0];
    write_end = ends[1];
    ::fcntl(ends[1], F_SETFL, O_NONBLOCK);

    const sigset_t set = stop_signals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    struct sigaction action {};
    action.sa_handler = wake;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, &old_interrupt_);
    sigaction(SIGTERM, &action, &old_terminate_);
}

Wakeups::~Wakeups()
{
    sigaction(SIGINT, &old_interrupt_, nullptr);
    sigaction(SIGTERM, &old_terminate_, nullptr);
    ::close(write_end);
    write_end = -1;
    ::close(read_end_);
}

void Wakeups::run_ended() { wake(0); }

int Wakeups::wait()
{
    const sigset_t set = stop_signals();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    unsigned char byte = 0;
    while (true) {
        // poll first: it is never restarted after a handler, and ThreadSanitizer runs a
        // handler at once only inside calls it knows to block, poll among them but not read;
        // a read alone could sleep on with the handler's byte never written.
        pollfd entry{read_end_, POLLIN, 0};
        if (::poll(&entry, 1, -1) < 0) {
            if (errno == EINTR)
                continue;
            return 0;
        }
        const ssize_t got = ::read(read_end_, &byte, 1);
        if (got == 1)
            return byte;
        if (got < 0 && errno == EINTR)
            continue;
        // The pipe cannot close while this object lives; treat anything else as the end.
        return 0;
    }
}

} // namespace korvan::run

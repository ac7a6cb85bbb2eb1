#include "setup/Wakeups.hpp"

#include <pthread.h>

namespace korvan::controller {

Wakeups::Wakeups()
{
    const sigset_t set = korvan::controller::StopSignals::set();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void Wakeups::step_ended() { korvan::controller::StopSignals::post(0); }

int Wakeups::wait()
{
    // The pipe cannot fail while this object lives; treat anything else as the end.
    const int got = take(-1);
    return got < 0 ? 0 : got;
}

int Wakeups::signal_pending()
{
    const int got = take(0);
    return got < 0 ? 0 : got;
}

int Wakeups::take(int timeout_ms)
{
    // A signal held back meanwhile is handled as the block is lifted, so its byte is there
    // for take to find.
    const sigset_t set = korvan::controller::StopSignals::set();
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    const int got = signals_.take(timeout_ms);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    return got;
}

} // namespace korvan::controller

#include <chip_tools/basic/Cancellation.hpp>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <thread>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace chip_tools {

Cancellation::Cancellation() : event_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Cancellation::Cancellation(Inert) {}

Cancellation::~Cancellation()
{
    if (event_ >= 0)
        ::close(event_);
}

void Cancellation::cancel()
{
    cancelled_.store(true);
    // The counter only grows, so the descriptor stays readable however often this is called.
    const std::uint64_t one = 1;
    const ssize_t written = ::write(event_, &one, sizeof one);
    static_cast<void>(written);
}

void Cancellation::reset()
{
    std::uint64_t count = 0;
    const ssize_t got = ::read(event_, &count, sizeof count);
    static_cast<void>(got);
    cancelled_.store(false);
}

bool Cancellation::cancelled() const { return cancelled_.load(); }

int Cancellation::descriptor() const { return event_; }

bool Cancellation::sleep_until(std::chrono::steady_clock::time_point deadline) const
{
    using namespace std::chrono;
    while (!cancelled()) {
        const auto left = ceil<milliseconds>(deadline - steady_clock::now());
        if (left <= milliseconds::zero())
            return true;
        pollfd entry{event_, POLLIN, 0};
        const int ready =
            ::poll(&entry, 1, static_cast<int>(std::min<milliseconds::rep>(left.count(), INT_MAX)));
        if (ready < 0 && errno != EINTR) {
            // Without poll the pause is still kept, only no longer cut short.
            std::this_thread::sleep_until(deadline);
            return !cancelled();
        }
    }
    return false;
}

const Cancellation& Cancellation::never()
{
    static const Cancellation nobody_throws{Inert{}};
    return nobody_throws;
}

} // namespace chip_tools

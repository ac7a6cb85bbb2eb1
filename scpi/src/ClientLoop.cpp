#include "ClientLoop.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <system_error>
#include <utility>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

namespace chip_tools::scpi {

namespace {

constexpr std::size_t CHUNK_BYTES = 4096;

std::string system_text(int error) { return std::generic_category().message(error); }

} // namespace

ClientLoop::ClientLoop(int fd, Connection& connection, CallTurns& turns,
                       const Cancellation& stopping, std::chrono::milliseconds idle_timeout,
                       std::size_t max_unsent_bytes)
    : fd_(fd), connection_(connection), turns_(turns), stopping_(stopping),
      idle_timeout_(idle_timeout), max_unsent_bytes_(max_unsent_bytes),
      last_activity_(std::chrono::steady_clock::now())
{
    using namespace std::chrono;
    const auto whole = duration_cast<seconds>(idle_timeout_);
    const timeval bound{
        static_cast<time_t>(whole.count()),
        static_cast<suseconds_t>(duration_cast<microseconds>(idle_timeout_ - whole).count())};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
}

std::string ClientLoop::run()
{
    while (ended_.empty()) {
        if (stopping_.cancelled()) {
            end("server stopped");
        } else if (sent_ < unsent_.size()) {
            if (wait_with_unsent())
                receive();
        } else if (hung_up_) {
            // The end of file right after what was sent, before close() could turn into a
            // reset over input not read.
            ::shutdown(fd_, SHUT_WR);
            end("hung up");
        } else if (!input_open_) {
            end("disconnected");
        } else {
            receive();
        }
    }
    return ended_;
}

bool ClientLoop::wait_with_unsent()
{
    using namespace std::chrono;
    int timeout_ms = -1;
    if (idle_timeout_ > milliseconds::zero()) {
        const auto left = ceil<milliseconds>(last_activity_ + idle_timeout_ - steady_clock::now());
        if (left <= milliseconds::zero()) {
            end("idle for " + std::to_string(idle_timeout_.count()) + " ms; dropped");
            return false;
        }
        timeout_ms = static_cast<int>(std::min<milliseconds::rep>(left.count(), INT_MAX));
    }
    const short input = input_open_ && !hung_up_ ? POLLIN : 0;
    pollfd entries[2] = {{fd_, static_cast<short>(POLLOUT | input), 0},
                         {stopping_.descriptor(), POLLIN, 0}};
    const int ready = ::poll(entries, 2, timeout_ms);
    if (ready <= 0 || entries[1].revents != 0)
        return false; // EINTR, the idle bound or the stop: the next turn of run() tells
    if ((entries[0].revents & (POLLOUT | POLLERR | POLLHUP)) != 0)
        flush();
    return ended_.empty() && (entries[0].revents & POLLIN) != 0;
}

void ClientLoop::receive()
{
    char chunk[CHUNK_BYTES];
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got > 0) {
        last_activity_ = std::chrono::steady_clock::now();
        take(chunk, static_cast<std::size_t>(got));
    } else if (got == 0) {
        input_open_ = false;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
        // The receive timeout: nothing came for the idle bound.
        end("idle for " + std::to_string(idle_timeout_.count()) + " ms; dropped");
    } else if (errno != EINTR) {
        end("disconnected: " + system_text(errno));
    }
}

void ClientLoop::take(const char* bytes, std::size_t count)
{
    connection_.received(std::string_view(bytes, count));
    for (std::size_t i = 0; i < count && ended_.empty() && !hung_up_; ++i) {
        replied_ = false;
        switch (framer_.take(bytes[i])) {
        case LineFramer::Taken::more:
            break;
        case LineFramer::Taken::line:
            run_line(framer_.take_line());
            break;
        case LineFramer::Taken::overlong:
            connection_.overlong(framer_.overlong_start());
            break;
        }
    }
    // Else acknowledged now, not with a later reply: a client under Nagle's algorithm, as
    // pyvisa-py is, holds its next line until then, which Linux delays by 40 ms. The kernel
    // forgets the option, so it is set anew each time.
    if (ended_.empty() && !replied_) {
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    }
}

void ClientLoop::run_line(std::string line)
{
    connection_.start_line(std::move(line));
    while (connection_.calls_left() && ended_.empty() && !hung_up_ && !stopping_.cancelled()) {
        {
            const CallTurns::Turn turn(turns_, turn_client_);
            connection_.run_call(*this);
        }
        // Out of the turn: a send wakes the client, which takes longer than a quick call.
        flush();
    }
}

void ClientLoop::send(std::string_view bytes)
{
    if (!ended_.empty() || hung_up_ || bytes.empty())
        return;
    replied_ = true;
    unsent_.append(bytes.data(), bytes.size());
    if (unsent_.size() - sent_ > max_unsent_bytes_)
        flush();
    if (ended_.empty() && unsent_.size() - sent_ > max_unsent_bytes_)
        end("takes no replies; dropped");
}

void ClientLoop::flush()
{
    while (sent_ < unsent_.size()) {
        const ssize_t count = ::send(fd_, unsent_.data() + sent_, unsent_.size() - sent_,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            sent_ += static_cast<std::size_t>(count);
            last_activity_ = std::chrono::steady_clock::now();
        } else if (count < 0 && errno == EINTR) {
            continue;
        } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            return;
        } else {
            return end("disconnected: " + system_text(errno));
        }
    }
    unsent_.clear();
    sent_ = 0;
}

bool ClientLoop::pause(std::chrono::milliseconds length)
{
    // What came before the pause goes out before it.
    flush();
    return stopping_.sleep_until(std::chrono::steady_clock::now() + length);
}

void ClientLoop::hang_up() { hung_up_ = true; }

void ClientLoop::end(std::string why)
{
    if (ended_.empty())
        ended_ = std::move(why);
}

} // namespace chip_tools::scpi

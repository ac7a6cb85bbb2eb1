#include <chip_tools/inet/InetDevice.hpp>

#include "chip_tools/basic/PlainDecimal.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace chip_tools::inet {

using errcode::errcode_t;

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds MIN_TIMEOUT{1};
constexpr std::chrono::milliseconds MAX_TIMEOUT{10 * 60 * 1000};
constexpr unsigned long MAX_PORT = 65535;

// Waits for events on the socket; false when the time ran out, poll failed or the
// descriptor cancel, when given, became readable first.
bool wait_for(int socket, short events, std::chrono::milliseconds timeout, int cancel = -1)
{
    // poll passes over an entry with a negative descriptor.
    pollfd entries[2] = {{socket, events, 0}, {cancel, POLLIN, 0}};
    int ready = 0;
    do {
        ready = ::poll(entries, 2, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    return ready > 0 && entries[1].revents == 0;
}

// The time left until deadline, never negative.
std::chrono::milliseconds left_until(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(left, std::chrono::milliseconds::zero());
}

bool set_blocking(int socket, bool blocking)
{
    const int flags = ::fcntl(socket, F_GETFL, 0);
    return flags >= 0 &&
           ::fcntl(socket, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

// A connect that gives up after timeout, or once cancel is thrown: non-blocking, then a wait
// for the outcome. 0 once connected, else why not as an errno value (ETIMEDOUT for a wait that
// ended without an answer).
int connect_within(int socket, const sockaddr_in& address, std::chrono::milliseconds timeout,
                   const Cancellation& cancel)
{
    if (!set_blocking(socket, false))
        return errno;
    const auto* peer = reinterpret_cast<const sockaddr*>(&address);
    if (::connect(socket, peer, sizeof address) != 0) {
        if (errno != EINPROGRESS)
            return errno;
        if (!wait_for(socket, POLLOUT, timeout, cancel.descriptor()))
            return ETIMEDOUT;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return errno;
        if (error != 0)
            return error;
    }
    return set_blocking(socket, true) ? 0 : errno;
}

} // namespace

InetDevice::InetDevice(const std::string& name) : Device(name) {}

InetDevice::~InetDevice() { close_socket(); }

void InetDevice::lock() { mutex_.lock(); }
void InetDevice::unlock() { mutex_.unlock(); }
bool InetDevice::try_lock() { return mutex_.try_lock(); }

errcode_t InetDevice::device_initialize(const boost::property_tree::ptree& node)
{
    timeout_ = DEFAULT_TIMEOUT;
    // A timeout out of range would wait for ever (poll takes a negative time as no limit) or
    // fail every query against a healthy instrument.
    if (const auto text = node.get_optional<std::string>("Timeout")) {
        const auto value = plain_decimal(*text);
        if (!value || *value < static_cast<unsigned long>(MIN_TIMEOUT.count()) ||
            *value > static_cast<unsigned long>(MAX_TIMEOUT.count()))
            return refuse_configuration("Timeout \"" + *text +
                                        "\" is not a time in milliseconds from 1 to 600000");
        timeout_ = std::chrono::milliseconds(*value);
    }
    const auto address = node.get_optional<std::string>("Address");
    if (!address)
        return errcode::success;
    ip_address_ = *address;
    // A port that is no port number would send commands to whatever listens elsewhere.
    if (const auto text = node.get_optional<std::string>("Port")) {
        const auto value = plain_decimal(*text);
        if (value && *value >= 1 && *value <= MAX_PORT)
            port_ = static_cast<std::uint16_t>(*value);
        else if (is_used())
            return refuse_configuration("Port \"" + *text +
                                        "\" is not a port number from 1 to 65535");
    }
    return errcode::success;
}

errcode_t InetDevice::raw_connect()
{
    std::lock_guard<InetDevice> hold(*this);
    if (!is_used())
        return errcode::success;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port_);
    // Dotted-decimal only: a host name is not resolved and cannot be connected.
    // Connecting again replaces the connection instead of losing its descriptor.
    close_socket();
    if (::inet_pton(AF_INET, ip_address_.c_str(), &address.sin_addr) != 1)
        return fail_connect("\"" + ip_address_ + "\" is no IPv4 address");
    const std::string peer = ip_address_ + ":" + std::to_string(port_);
    // Named before the wait: an instrument that is off holds the connect for the whole Timeout.
    message("connecting to " + peer);
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (socket_ == NO_SOCKET)
        return fail_connect(std::generic_category().message(errno));
    if (const int error = connect_within(socket_, address, timeout_, connect_cancellation()))
        return fail_connect(error == ETIMEDOUT
                                ? "no answer from " + peer + " within " +
                                      std::to_string(timeout_.count()) + " ms"
                                : peer + ": " + std::generic_category().message(error));
    return errcode::success;
}

errcode_t InetDevice::fail_connect(const std::string& why)
{
    // The socket of a failed attempt is of no use; keeping it would leak one per retry.
    close_socket();
    fatal_error(errcode::err_to_str(errcode::couldnt_connect));
    note_connect_problem(why);
    return errcode::couldnt_connect;
}

errcode_t InetDevice::raw_disconnect()
{
    std::lock_guard<InetDevice> hold(*this);
    if (is_used())
        close_socket();
    return errcode::success;
}

void InetDevice::close_socket()
{
    if (socket_ != NO_SOCKET)
        ::close(socket_);
    socket_ = NO_SOCKET;
}

errcode_t InetDevice::raw_reset() { return errcode::success; }

errcode_t InetDevice::write_data(const std::string& data, std::size_t* actually_send)
{
    std::lock_guard<InetDevice> hold(*this);
    if (!is_used())
        return errcode::success;
    // c_str() ends in the zero byte every command carries after its text.
    const char* bytes = data.c_str();
    const std::size_t total = data.size() + 1;
    std::size_t sent = 0;
    // A peer that stops reading fills the window; the Timeout bounds the wait for room.
    const Clock::time_point deadline = Clock::now() + timeout_;
    while (sent < total && socket_ != NO_SOCKET) {
        // MSG_NOSIGNAL: a peer that has gone away is an I/O failure, not the end of the process.
        const ssize_t count =
            ::send(socket_, bytes + sent, total - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) &&
            wait_for(socket_, POLLOUT, left_until(deadline)))
            continue;
        if (count <= 0)
            break;
        sent += static_cast<std::size_t>(count);
    }
    if (actually_send)
        *actually_send = sent;
    if (sent < total) {
        error(errcode::err_to_str(errcode::device_io_failed));
        return errcode::device_io_failed;
    }
    return errcode::success;
}

bool InetDevice::has_connection()
{
    std::lock_guard<InetDevice> hold(*this);
    return socket_ != NO_SOCKET;
}

std::size_t InetDevice::discard_unread()
{
    std::lock_guard<InetDevice> hold(*this);
    if (!is_used() || socket_ == NO_SOCKET)
        return 0;
    std::size_t discarded = 0;
    char chunk[CHUNK_SIZE];
    for (;;) {
        const ssize_t count = ::recv(socket_, chunk, sizeof chunk, MSG_DONTWAIT);
        if (count < 0 && errno == EINTR)
            continue;
        if (count <= 0)
            break;
        discarded += static_cast<std::size_t>(count);
    }
    if (discarded > 0)
        warning("discarded " + std::to_string(discarded) +
                " bytes that arrived after their query had given up");
    return discarded;
}

errcode_t InetDevice::read_data(std::string& data)
{
    std::lock_guard<InetDevice> hold(*this);
    if (!is_used())
        return errcode::success;
    char chunk[CHUNK_SIZE];
    ssize_t count = -1;
    if (socket_ != NO_SOCKET && wait_for(socket_, POLLIN, timeout_)) {
        do {
            count = ::recv(socket_, chunk, sizeof chunk, 0);
        } while (count < 0 && errno == EINTR);
    }
    if (count <= 0) {
        error(errcode::err_to_str(errcode::device_io_failed));
        return errcode::device_io_failed;
    }
    data.append(chunk, static_cast<std::size_t>(count));
    return errcode::success;
}

} // namespace chip_tools::inet

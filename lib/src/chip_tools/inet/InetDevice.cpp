#include <chip_tools/inet/InetDevice.hpp>

#include "chip_tools/basic/PlainDecimal.hpp"

#include <chip_tools/basic/ThreadProblem.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <initializer_list>
#include <system_error>
#include <utility>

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

// The time left until deadline, never negative.
std::chrono::milliseconds left_until(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return std::max(left, std::chrono::milliseconds::zero());
}

enum class Waited { ready, timed_out, interrupted, failed };

// Waits for events on the socket until deadline, or until one of stops is thrown: their
// descriptors are polled beside the socket, their flags looked at before each poll. A throw
// wins over a socket that is ready at the same time.
Waited wait_for(int socket, short events, Clock::time_point deadline,
                std::initializer_list<const Cancellation*> stops)
{
    constexpr std::size_t MAX_STOPS = 3;
    // poll passes over an entry with a negative descriptor.
    pollfd entries[1 + MAX_STOPS] = {{socket, events, 0}, {-1, 0, 0}, {-1, 0, 0}, {-1, 0, 0}};
    std::size_t count = 1;
    for (const Cancellation* stop : stops)
        entries[count++] = {stop->descriptor(), POLLIN, 0};
    const auto stopped = [&stops] {
        return std::any_of(stops.begin(), stops.end(),
                           [](const Cancellation* stop) { return stop->cancelled(); });
    };
    for (;;) {
        if (stopped())
            return Waited::interrupted;
        const int ready = ::poll(entries, count, static_cast<int>(left_until(deadline).count()));
        if (ready < 0 && errno != EINTR)
            return Waited::failed;
        if (ready == 0)
            return Waited::timed_out;
        if (ready > 0 && entries[0].revents != 0 && !stopped())
            return Waited::ready;
    }
}

// Dotted-decimal only: a host name is not resolved and cannot be connected.
bool to_address(const std::string& ip_address, std::uint16_t port, sockaddr_in& address)
{
    address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    return ::inet_pton(AF_INET, ip_address.c_str(), &address.sin_addr) == 1;
}

bool set_blocking(int socket, bool blocking)
{
    const int flags = ::fcntl(socket, F_GETFL, 0);
    return flags >= 0 &&
           ::fcntl(socket, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

// What errno says, read before anything else can change it.
std::string system_error_text(int error) { return std::generic_category().message(error); }

std::string milliseconds_text(std::chrono::milliseconds time)
{
    return std::to_string(time.count()) + " ms";
}

// The text as it went on the wire (without the zero byte that follows every command), quoted,
// with line ends and other control bytes written as escapes, for the debug log.
std::string wire_text(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '\n')
            quoted += "\\n";
        else if (c == '\r')
            quoted += "\\r";
        else if (c == '"' || c == '\\')
            quoted += std::string("\\") + c;
        else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned char>(c));
            quoted += escape;
        } else
            quoted += c;
    }
    return quoted + "\"";
}

} // namespace

InetDevice::InetDevice(const std::string& name) : Device(name) {}

InetDevice::~InetDevice() { close_socket(); }

void InetDevice::lock() { mutex_.lock(); }
void InetDevice::unlock() { mutex_.unlock(); }
bool InetDevice::try_lock() { return mutex_.try_lock(); }

void InetDevice::interrupt()
{
    std::lock_guard<std::mutex> hold(stop_mutex_);
    interrupt_.cancel();
}

void InetDevice::resume()
{
    std::lock_guard<std::mutex> hold(stop_mutex_);
    interrupt_.reset();
}

bool InetDevice::interrupted() const { return interrupt_.cancelled() || closing_.cancelled(); }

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

std::string InetDevice::open_socket(const Cancellation& cancel)
{
    // Connecting again replaces the connection instead of losing its descriptor.
    close_socket();
    spent_because_ = nullptr;
    sockaddr_in address{};
    // Dotted-decimal only: a host name is not resolved and cannot be connected.
    if (!to_address(ip_address_, port_, address))
        return "\"" + ip_address_ + "\" is no IPv4 address";
    const auto failed = [this](int error) {
        close_socket();
        return peer() + ": " + system_error_text(error);
    };
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    // Non-blocking, then a wait for the outcome: an instrument that is off would hold a
    // blocking connect for the system's own limit, minutes.
    if (socket_ == NO_SOCKET || !set_blocking(socket_, false))
        return failed(errno);
    const auto* to = reinterpret_cast<const sockaddr*>(&address);
    if (::connect(socket_, to, sizeof address) != 0) {
        if (errno != EINPROGRESS)
            return failed(errno);
        switch (wait_for(socket_, POLLOUT, Clock::now() + timeout_, {&cancel, &closing_})) {
        case Waited::ready:
            break;
        case Waited::timed_out:
            close_socket();
            return "no answer from " + peer() + " within " + milliseconds_text(timeout_);
        case Waited::interrupted:
            close_socket();
            return "connecting to " + peer() + " was given up";
        case Waited::failed:
            return failed(errno);
        }
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket_, SOL_SOCKET, SO_ERROR, &error, &length) != 0)
            return failed(errno);
        if (error != 0)
            return failed(error);
    }
    if (!set_blocking(socket_, true))
        return failed(errno);
    return {};
}

errcode_t InetDevice::raw_connect()
{
    std::lock_guard<InetDevice> hold(*this);
    if (!is_used())
        return errcode::success;
    // Named before the wait: an instrument that is off holds the connect for the whole Timeout.
    if (sockaddr_in address{}; to_address(ip_address_, port_, address))
        message("connecting to " + peer());
    if (const std::string why = open_link(connect_cancellation()); !why.empty())
        return fail_connect(why);
    keep_open_ = true;
    exchange_done();
    return errcode::success;
}

std::string InetDevice::open_link(const Cancellation& cancel)
{
    if (std::string why = open_socket(cancel); !why.empty())
        return why;
    connecting_ = &cancel;
    const std::string why = handshake();
    connecting_ = &Cancellation::never();
    return why;
}

std::string InetDevice::handshake() { return {}; }

std::string InetDevice::peer() const { return ip_address_ + ":" + std::to_string(port_); }

std::chrono::milliseconds InetDevice::timeout() const { return timeout_; }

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
    // A query waiting for its reply holds the device for up to its Timeout: it is ended first,
    // and so is any that takes the device before this does.
    {
        std::lock_guard<std::mutex> hold(stop_mutex_);
        if (closers_++ == 0)
            closing_.cancel();
    }
    {
        std::lock_guard<InetDevice> hold(*this);
        if (is_used())
            close_socket();
        spent_because_ = nullptr;
        keep_open_ = false;
        exchange_done();
    }
    std::lock_guard<std::mutex> hold(stop_mutex_);
    if (--closers_ == 0)
        closing_.reset();
    return errcode::success;
}

void InetDevice::close_socket()
{
    if (socket_ != NO_SOCKET)
        ::close(socket_);
    socket_ = NO_SOCKET;
    unread_.clear();
}

errcode_t InetDevice::raw_reset() { return errcode::success; }

errcode_t InetDevice::fail(const std::string& why)
{
    error(why);
    thread_problem::note(why);
    return errcode::device_io_failed;
}

errcode_t InetDevice::fail_exchange(const std::string& why, bool spent)
{
    if (spent)
        spend("the last exchange gave up before its end");
    last_failure_ = why;
    return fail(why);
}

std::string InetDevice::interrupted_text() const
{
    return "the exchange with " + peer() + " was interrupted";
}

std::string InetDevice::waited_text() const { return "within " + milliseconds_text(timeout_); }

void InetDevice::spend(const char* why) { spent_because_ = why; }

void InetDevice::reject_reply() { spend("the last reply was none the instrument sends"); }

errcode_t InetDevice::fail_long_reply(std::size_t max_size)
{
    spend("the last reply was longer than any the instrument sends");
    last_failure_ = "no line end in the first " + std::to_string(max_size) +
                    " bytes of the reply from " + peer();
    return fail(last_failure_);
}

bool InetDevice::peer_closed() const
{
    char byte = 0;
    ssize_t count = -1;
    do {
        count = ::recv(socket_, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
    } while (count < 0 && errno == EINTR);
    return count == 0 || (count < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
}

errcode_t InetDevice::prepare_exchange()
{
    // An instrument that rebooted between two calls has closed its end: found before the
    // command goes out, the call still goes through, on a new connection.
    if (socket_ != NO_SOCKET && !spent_because_ && peer_closed()) {
        spend("the instrument closed the connection");
        // Nothing more can come from it: the link is closed, as has_connection() then says.
        close_socket();
    }
    if (socket_ != NO_SOCKET && !spent_because_)
        return errcode::success;
    if (!keep_open_)
        return fail_exchange(peer() + " is not connected", false);
    return reopen();
}

errcode_t InetDevice::reopen()
{
    if (const Clock::time_point now = Clock::now(); now < next_retry_)
        return fail("no connection to " + peer() + " for another " +
                    milliseconds_text(left_until(next_retry_)) + " (" + last_failure_ + ")");
    warning("reopening the connection to " + peer() + ": " +
            (spent_because_ ? spent_because_ : "it is closed"));
    const std::string why = open_link(interrupt_);
    // Counted from the end of the attempt: one that waited its whole Timeout is no reason to
    // try again at once.
    next_retry_ = Clock::now() + retry_delay_;
    retry_delay_ = std::min(retry_delay_ * 2, MAX_RETRY_DELAY);
    if (why.empty()) {
        message("reconnected to " + peer());
        return errcode::success;
    }
    close_socket();
    spend("the last attempt to reopen it failed");
    return fail_exchange("could not reconnect: " + why, false);
}

void InetDevice::exchange_done()
{
    retry_delay_ = FIRST_RETRY_DELAY;
    next_retry_ = {};
}

errcode_t InetDevice::write_data(const std::string& data, std::size_t* actually_send)
{
    std::lock_guard<InetDevice> hold(*this);
    if (!is_used())
        return errcode::success;
    if (actually_send)
        *actually_send = 0;
    if (interrupted())
        return fail_exchange(interrupted_text(), false);
    if (const errcode_t code = prepare_exchange())
        return code;
    // A peer that stops reading fills the window; the Timeout bounds the wait for room.
    const errcode_t code = send_all(data, Clock::now() + timeout_, actually_send);
    if (code != errcode::success)
        return code;
    exchange_done();
    if (debugging())
        debug("sent " + wire_text(data));
    return code;
}

errcode_t InetDevice::send_all(const std::string& data, Clock::time_point deadline,
                               std::size_t* actually_send)
{
    // c_str() ends in the zero byte every command carries after its text.
    const char* bytes = data.c_str();
    const std::size_t total = data.size() + 1;
    std::size_t sent = 0;
    std::string why = socket_ == NO_SOCKET ? peer() + " is not connected" : std::string();
    while (sent < total && why.empty()) {
        // MSG_NOSIGNAL: a peer that has gone away is an I/O failure, not the end of the process.
        const ssize_t count =
            ::send(socket_, bytes + sent, total - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        if (count == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) {
            const int error = count == 0 ? EPIPE : errno;
            why = peer() + ": " + system_error_text(error);
            break;
        }
        switch (wait_for(socket_, POLLOUT, deadline, {&interrupt_, &closing_, connecting_})) {
        case Waited::ready:
            break;
        case Waited::timed_out:
            why = peer() + " took no more of the command " + waited_text();
            break;
        case Waited::interrupted:
            why = interrupted_text();
            break;
        case Waited::failed: {
            const int error = errno;
            why = peer() + ": " + system_error_text(error);
            break;
        }
        }
    }
    if (actually_send)
        *actually_send = sent;
    // Part of a command gone out, the instrument holds half of it: the connection is spent.
    return sent < total ? fail_exchange(why, sent > 0) : errcode::success;
}

bool InetDevice::has_connection() { return socket_ != NO_SOCKET; }

std::size_t InetDevice::discard_unread()
{
    std::lock_guard<InetDevice> hold(*this);
    if (!is_used() || socket_ == NO_SOCKET)
        return 0;
    std::size_t discarded = unread_.size();
    unread_.clear();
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
        warning("discarded " + std::to_string(discarded) + " bytes that no query asked for");
    return discarded;
}

errcode_t InetDevice::read_data(std::string& data)
{
    std::lock_guard<InetDevice> hold(*this);
    if (!is_used())
        return errcode::success;
    const std::size_t before = data.size();
    errcode_t code = errcode::success;
    if (unread_.empty())
        code = receive(data, Clock::now() + timeout_);
    else
        data += std::exchange(unread_, {});
    if (code == errcode::success && debugging())
        debug("received " + wire_text(data.substr(before)));
    return code;
}

errcode_t InetDevice::receive(std::string& data, Clock::time_point deadline)
{
    if (socket_ == NO_SOCKET)
        return fail_exchange(peer() + " is not connected", false);
    // A reply given up on may still come: the connection is spent.
    switch (wait_for(socket_, POLLIN, deadline, {&interrupt_, &closing_, connecting_})) {
    case Waited::ready:
        break;
    case Waited::timed_out:
        return fail_exchange("no reply from " + peer() + " " + waited_text(), true);
    case Waited::interrupted:
        return fail_exchange(interrupted_text(), true);
    case Waited::failed: {
        const int error = errno;
        return fail_exchange(peer() + ": " + system_error_text(error), false);
    }
    }
    char chunk[CHUNK_SIZE];
    ssize_t count = -1;
    do {
        count = ::recv(socket_, chunk, sizeof chunk, 0);
    } while (count < 0 && errno == EINTR);
    // The peer closed the connection, or reset it: nothing more can come on it, and the next
    // exchange needs a new one.
    if (count <= 0) {
        const int error = errno;
        const std::string why = count == 0 ? peer() + " closed the connection"
                                           : peer() + ": " + system_error_text(error);
        spend("the instrument closed the connection");
        close_socket();
        return fail_exchange(why, false);
    }
    data.append(chunk, static_cast<std::size_t>(count));
    return errcode::success;
}

errcode_t InetDevice::query(const std::string& command, std::string& reply, std::size_t max_size)
{
    std::lock_guard<InetDevice> hold(*this);
    if (!is_used())
        return errcode::success;
    if (interrupted())
        return fail_exchange(interrupted_text(), false);
    if (const errcode_t code = prepare_exchange())
        return code;
    discard_unread();
    // One deadline for the command and every piece of its reply: a reply that trickles in
    // byte by byte would otherwise be waited for up to max_size times the Timeout.
    const Clock::time_point deadline = Clock::now() + timeout_;
    if (const errcode_t code = send_all(command, deadline, nullptr))
        return code;
    const bool logged = debugging();
    if (logged)
        debug("sent " + wire_text(command));
    std::string received;
    std::size_t line_end = 0;
    while ((line_end = received.find('\n', line_end)) == std::string::npos) {
        if (received.size() >= max_size)
            return fail_long_reply(max_size);
        line_end = received.size();
        if (const errcode_t code = receive(received, deadline))
            return code;
    }
    if (line_end >= max_size)
        return fail_long_reply(max_size);
    unread_ = received.substr(line_end + 1);
    received.resize(line_end + 1);
    exchange_done();
    if (logged)
        debug("received " + wire_text(received));
    reply += received;
    return errcode::success;
}

} // namespace chip_tools::inet

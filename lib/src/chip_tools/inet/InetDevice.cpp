#include <chip_tools/inet/InetDevice.hpp>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace chip_tools::inet {

using errcode::errcode_t;

namespace {

// Waits for events on the socket; false when the time ran out or poll failed.
bool wait_for(int socket, short events, std::chrono::milliseconds timeout)
{
    pollfd entry{socket, events, 0};
    int ready = 0;
    do {
        ready = ::poll(&entry, 1, static_cast<int>(timeout.count()));
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}

bool set_blocking(int socket, bool blocking)
{
    const int flags = ::fcntl(socket, F_GETFL, 0);
    return flags >= 0 &&
           ::fcntl(socket, F_SETFL, blocking ? flags & ~O_NONBLOCK : flags | O_NONBLOCK) == 0;
}

// A connect that gives up after timeout: non-blocking, then a wait for the outcome.
bool connect_within(int socket, const sockaddr_in& address, std::chrono::milliseconds timeout)
{
    if (!set_blocking(socket, false))
        return false;
    const auto* peer = reinterpret_cast<const sockaddr*>(&address);
    if (::connect(socket, peer, sizeof address) != 0) {
        if (errno != EINPROGRESS || !wait_for(socket, POLLOUT, timeout))
            return false;
        int error = 0;
        socklen_t length = sizeof error;
        if (::getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0)
            return false;
    }
    return set_blocking(socket, true);
}

} // namespace

InetDevice::InetDevice(const std::string& name) : Device(name) {}

InetDevice::~InetDevice() { close_socket(); }

void InetDevice::lock() { mutex_.lock(); }
void InetDevice::unlock() { mutex_.unlock(); }
bool InetDevice::try_lock() { return mutex_.try_lock(); }

errcode_t InetDevice::device_initialize(const boost::property_tree::ptree& node)
{
    timeout_ = std::chrono::milliseconds(
        node.get_optional<unsigned>("Timeout").value_or(DEFAULT_TIMEOUT.count()));
    const auto address = node.get_optional<std::string>("Address");
    if (!address)
        return errcode::success;
    ip_address_ = *address;
    if (const auto port = node.get_optional<std::uint16_t>("Port"))
        port_ = *port;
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
    if (::inet_pton(AF_INET, ip_address_.c_str(), &address.sin_addr) != 1)
        return fail_connect();
    socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket_ == NO_SOCKET || !connect_within(socket_, address, timeout_))
        return fail_connect();
    return errcode::success;
}

errcode_t InetDevice::fail_connect()
{
    fatal_error(errcode::err_to_str(errcode::couldnt_connect));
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
    while (sent < total) {
        // MSG_NOSIGNAL: a peer that has gone away is an I/O failure, not the end of the process.
        const ssize_t count = ::send(socket_, bytes + sent, total - sent, MSG_NOSIGNAL);
        if (count < 0 && errno == EINTR)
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

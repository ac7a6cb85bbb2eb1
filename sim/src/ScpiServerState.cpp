#include "ScpiServerState.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace korvan::sim {

namespace {

constexpr std::size_t OVERSIZED_REPLY_BYTES = 1500;
constexpr std::size_t REPLY_PIECES = 3;
constexpr int LISTEN_BACKLOG = 16;
constexpr std::size_t READ_CHUNK_BYTES = 4096;
// Enough of an overlong line to tell in a log what it was.
constexpr std::size_t OVERLONG_SHOWN_BYTES = 32;
// A client that stops reading must not hold the server thread (and stop()) for good.
constexpr int SEND_TIMEOUT_S = 5;

std::system_error last_error(const char* what)
{
    return std::system_error(errno, std::generic_category(), what);
}

void close_descriptor(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A non-blocking listener: accept() after poll() must not hang on a client that gave up in
// between.
int open_listener(const std::string& where, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    if (::inet_pton(AF_INET, where.c_str(), &address.sin_addr) != 1)
        throw std::system_error(EINVAL, std::generic_category(), "no IPv4 address: " + where);
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw last_error("socket");
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, LISTEN_BACKLOG) != 0) {
        const std::system_error error =
            last_error(("listen on " + where + ":" + std::to_string(port)).c_str());
        ::close(fd);
        // Made before close(), which may change errno.
        // NOLINTNEXTLINE(misc-throw-by-value-catch-by-reference)
        throw error;
    }
    return fd;
}

std::uint16_t bound_port(int fd)
{
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw last_error("getsockname");
    return ntohs(address.sin_port);
}

bool send_all(int fd, const std::string& bytes)
{
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

std::string padded(const std::string& reply)
{
    std::string text = reply;
    if (!text.empty() && text.back() == '\n')
        text.pop_back();
    if (text.size() + 1 < OVERSIZED_REPLY_BYTES)
        text.append(OVERSIZED_REPLY_BYTES - 1 - text.size(), ' ');
    text.push_back('\n');
    return text;
}

} // namespace

ScpiServer::State::~State()
{
    close_descriptor(listener_);
    close_descriptor(wake_read_);
    close_descriptor(wake_write_);
    for (Client& client : clients_)
        close_descriptor(client.fd_);
}

void ScpiServer::State::start(ScpiServer& server, const ListenAddress& where)
{
    server_ = &server;
    address_ = where.address;
    listener_ = open_listener(address_, where.port);
    port_ = bound_port(listener_);
    int wake[2];
    if (::pipe2(wake, O_NONBLOCK | O_CLOEXEC) != 0)
        throw last_error("pipe2");
    wake_read_ = wake[0];
    wake_write_ = wake[1];
    running_ = true;
    thread_ = std::thread([this, &server] { serve(server); });
}

void ScpiServer::State::stop()
{
    std::lock_guard<std::mutex> stop_lock(stop_mutex_);
    if (thread_.joinable()) {
        stopping_ = true;
        wake();
        thread_.join();
    }
    close_descriptor(listener_);
    close_descriptor(wake_read_);
    close_descriptor(wake_write_);
    for (Client& client : clients_)
        close_descriptor(client.fd_);
    clients_.clear();
    std::lock_guard<std::mutex> lock(records_mutex_);
    open_connections_ = 0;
}

void ScpiServer::State::request_fault(ServerFault fault)
{
    std::unique_lock<std::mutex> lock(control_mutex_);
    fault_ = fault;
    if (!running_ || stopping_)
        return;
    const unsigned long request = ++requested_;
    wake();
    applied_changed_.wait(lock, [this, request] { return applied_ >= request || !running_; });
}

void ScpiServer::State::serve(ScpiServer& server)
{
    std::vector<pollfd> polled;
    while (true) {
        apply_requests();
        if (stopping_)
            break;
        polled.clear();
        polled.push_back({wake_read_, POLLIN, 0});
        const bool listening = listener_ >= 0;
        if (listening)
            polled.push_back({listener_, POLLIN, 0});
        const std::size_t first_client = polled.size();
        for (const Client& client : clients_)
            polled.push_back({client.fd_, POLLIN, 0});
        if (::poll(polled.data(), polled.size(), -1) < 0) {
            if (errno == EINTR)
                continue;
            record_error(std::string("server stopped: ") + last_error("poll").what());
            break;
        }
        if (polled[0].revents != 0)
            drain_wake();
        if (stopping_)
            break;
        if (listening && (polled[1].revents & POLLIN) != 0)
            accept_client();
        for (std::size_t i = first_client; i < polled.size(); ++i) {
            if (polled[i].revents == 0)
                continue;
            const int fd = polled[i].fd;
            auto client = std::find_if(clients_.begin(), clients_.end(),
                                       [fd](const Client& c) { return c.fd_ == fd; });
            if (client != clients_.end() && !serve_client(server, *client))
                close_client(fd);
        }
    }
    std::lock_guard<std::mutex> lock(control_mutex_);
    running_ = false;
    applied_changed_.notify_all();
}

void ScpiServer::State::apply_requests()
{
    std::lock_guard<std::mutex> lock(control_mutex_);
    active_fault_ = fault_;
    if (fault_ == ServerFault::refuse) {
        // Connections the kernel completed before the request are ours already: closing the
        // listener over them would reset them.
        while (listener_ >= 0 && accept_client()) {
        }
        close_descriptor(listener_);
    } else if (listener_ < 0) {
        // The same port again: SO_REUSEADDR lets it go past connections still in TIME_WAIT.
        try {
            listener_ = open_listener(address_, port_);
        } catch (const std::system_error& error) {
            record_error(std::string("cannot listen again: ") + error.what());
        }
    }
    applied_ = requested_;
    applied_changed_.notify_all();
}

bool ScpiServer::State::accept_client()
{
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0)
        return false;
    // Without this the pieces of a reply could be held back and merged by Nagle's algorithm.
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    const timeval send_timeout{SEND_TIMEOUT_S, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &send_timeout, sizeof send_timeout);
    clients_.push_back({fd, server_->open_session(), {}, false});
    std::lock_guard<std::mutex> lock(records_mutex_);
    ++connections_;
    ++open_connections_;
    return true;
}

bool ScpiServer::State::serve_client(ScpiServer& server, Client& client)
{
    char buffer[READ_CHUNK_BYTES];
    const ssize_t got = ::recv(client.fd_, buffer, sizeof buffer, 0);
    if (got < 0 && errno == EINTR)
        return true;
    if (got <= 0)
        return false;
    // The link sends without TCP_NODELAY: a command written right after another waits for our
    // ACK, and a delayed ACK would cost it 40 ms. The kernel forgets the option, so set it anew.
    const int on = 1;
    ::setsockopt(client.fd_, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
    {
        std::lock_guard<std::mutex> lock(records_mutex_);
        if (recording_)
            received_.append(buffer, static_cast<std::size_t>(got));
    }
    for (ssize_t i = 0; i < got; ++i) {
        if (!take_byte(server, client, buffer[i]))
            return false;
    }
    return true;
}

bool ScpiServer::State::take_byte(ScpiServer& server, Client& client, char byte)
{
    if (byte == '\0')
        return true;
    if (byte != '\n') {
        if (client.overrun_)
            return true;
        if (client.pending_.size() == MAX_LINE_BYTES) {
            client.overrun_ = true;
            const std::string start = client.pending_.substr(0, OVERLONG_SHOWN_BYTES) + "...";
            // The memory goes too, not just the text.
            std::string().swap(client.pending_);
            server.overlong(client.session_.get(), start);
            return true;
        }
        client.pending_.push_back(byte);
        return true;
    }
    if (client.overrun_) {
        client.overrun_ = false;
        return true;
    }
    std::string command;
    command.swap(client.pending_);
    if (!command.empty() && command.back() == '\r')
        command.pop_back();
    if (command.empty())
        return true;
    record_command(command);
    const std::optional<std::string> reply = server.answer_in(client.session_.get(), command);
    return !reply || deliver(client.fd_, *reply);
}

bool ScpiServer::State::deliver(int fd, const std::string& reply)
{
    switch (active_fault_.load()) {
    case ServerFault::silent:
        return true;
    case ServerFault::oversized:
        return send_all(fd, padded(reply));
    case ServerFault::close_mid_reply:
        send_all(fd, reply.substr(0, reply.size() / 2));
        // FIN right after the half, before close() could turn into a reset over unread input.
        ::shutdown(fd, SHUT_WR);
        return false;
    case ServerFault::pieces: {
        const std::chrono::milliseconds gap(piece_pause_ms_.load());
        const std::size_t piece = reply.size() / REPLY_PIECES;
        for (std::size_t i = 0; i < REPLY_PIECES; ++i) {
            const std::size_t begin = i * piece;
            const std::size_t length = i + 1 == REPLY_PIECES ? reply.size() - begin : piece;
            if (length == 0)
                continue;
            if (begin > 0 && !pause(gap))
                return false;
            if (!send_all(fd, reply.substr(begin, length)))
                return false;
        }
        return true;
    }
    case ServerFault::none:
    case ServerFault::refuse:
        break;
    }
    return send_all(fd, reply);
}

bool ScpiServer::State::pause(std::chrono::milliseconds length)
{
    const auto deadline = std::chrono::steady_clock::now() + length;
    while (!stopping_) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return true;
        pollfd wake_up{wake_read_, POLLIN, 0};
        // The main loop applies fault requests on its next turn anyway, so eating the
        // wake-up here loses nothing.
        if (::poll(&wake_up, 1, static_cast<int>(left.count()) + 1) > 0)
            drain_wake();
    }
    return false;
}

void ScpiServer::State::wake()
{
    const char byte = 1;
    // A full pipe already holds a wake-up.
    [[maybe_unused]] const ssize_t written = ::write(wake_write_, &byte, 1);
}

void ScpiServer::State::drain_wake()
{
    char bytes[64];
    while (::read(wake_read_, bytes, sizeof bytes) > 0) {
    }
}

void ScpiServer::State::close_client(int fd)
{
    auto client = std::find_if(clients_.begin(), clients_.end(),
                               [fd](const Client& c) { return c.fd_ == fd; });
    if (client == clients_.end())
        return;
    close_descriptor(client->fd_);
    clients_.erase(client);
    std::lock_guard<std::mutex> lock(records_mutex_);
    --open_connections_;
}

void ScpiServer::State::record_error(const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock(records_mutex_);
        if (recording_)
            errors_.push_back(text);
    }
    log("rejected " + text);
}

void ScpiServer::State::record_command(const std::string& command)
{
    {
        std::lock_guard<std::mutex> lock(records_mutex_);
        if (recording_)
            commands_.push_back(command);
    }
    log("received \"" + command + "\"");
}

void ScpiServer::State::log(const std::string& line)
{
    Log sink;
    {
        std::lock_guard<std::mutex> lock(records_mutex_);
        if (!log_)
            return;
        sink = log_;
    }
    sink(line);
}

} // namespace korvan::sim

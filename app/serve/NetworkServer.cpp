#include "serve/NetworkServer.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace korvan::serve {

namespace {

constexpr int LISTEN_BACKLOG = 16;
constexpr std::size_t CHUNK_BYTES = 4096;

std::string system_text(int error) { return std::generic_category().message(error); }

std::string peer_of(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

// Waits until fd has events or stop is thrown; false on the stop, the deadline or a failure.
bool wait_for(int fd, short events, const chip_tools::Cancellation& stop, int timeout_ms = -1)
{
    pollfd entries[2] = {{fd, events, 0}, {stop.descriptor(), POLLIN, 0}};
    for (;;) {
        if (stop.cancelled())
            return false;
        const int ready = ::poll(entries, 2, timeout_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        return ready > 0 && entries[0].revents != 0 && !stop.cancelled();
    }
}

void quick_ack(int fd)
{
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

} // namespace

struct NetworkServer::Client {
    int fd;
    std::string peer;
    std::thread thread;
    std::atomic<bool> finished{false};
};

NetworkServer::NetworkServer(Execute execute, Log log, ClientsChanged clients_changed,
                             std::chrono::milliseconds send_bound)
    : execute_(std::move(execute)), log_(std::move(log)),
      clients_changed_(std::move(clients_changed)), send_bound_(send_bound)
{
}

NetworkServer::~NetworkServer() { stop(); }

std::string NetworkServer::start(const std::string& address, std::uint16_t port)
{
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1)
        return "\"" + address + "\" is no IPv4 address";
    const std::string named = address + ":" + std::to_string(port);
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0)
        return "listen on " + named + ": " + system_text(errno);
    const int on = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(listener_, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(listener_, LISTEN_BACKLOG) != 0) {
        const int error = errno;
        ::close(listener_);
        listener_ = -1;
        return "listen on " + named + ": " + system_text(error);
    }
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&bound), &length);
    port_ = ntohs(bound.sin_port);
    acceptor_ = std::thread([this] { accept_clients(); });
    return {};
}

void NetworkServer::stop()
{
    stopping_.cancel();
    if (acceptor_.joinable())
        acceptor_.join();
    std::list<std::unique_ptr<Client>> clients;
    {
        std::lock_guard<std::mutex> hold(mutex_);
        clients.swap(clients_);
    }
    for (const auto& client : clients) {
        ::shutdown(client->fd, SHUT_RDWR);
        client->thread.join();
        ::close(client->fd);
    }
    if (listener_ >= 0)
        ::close(listener_);
    listener_ = -1;
}

std::uint16_t NetworkServer::port() const { return port_; }

std::size_t NetworkServer::clients() const { return count_; }

void NetworkServer::clients_changed(int by)
{
    const std::size_t now = count_ += static_cast<std::size_t>(by);
    if (clients_changed_)
        clients_changed_(now);
}

void NetworkServer::accept_clients()
{
    while (wait_for(listener_, POLLIN, stopping_)) {
        reap_finished();
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const int fd =
            ::accept4(listener_, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        const std::string peer = peer_of(from);
        if (count_ >= MAX_CLIENTS) {
            log_("refused " + peer + ": " + std::to_string(MAX_CLIENTS) + " clients already");
            ::close(fd);
            continue;
        }
        // A reply goes out at once, not after the next command's bytes.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        log_("client " + peer + " connected");
        std::lock_guard<std::mutex> hold(mutex_);
        auto client = std::make_unique<Client>();
        client->fd = fd;
        client->peer = peer;
        Client& served = *client;
        clients_.push_back(std::move(client));
        clients_changed(+1);
        served.thread = std::thread([this, &served] { serve(served); });
    }
}

void NetworkServer::reap_finished()
{
    std::lock_guard<std::mutex> hold(mutex_);
    for (auto it = clients_.begin(); it != clients_.end();) {
        if (!(*it)->finished) {
            ++it;
            continue;
        }
        (*it)->thread.join();
        ::close((*it)->fd);
        it = clients_.erase(it);
    }
}

void NetworkServer::serve(Client& client)
{
    chip_tools::scpi::Status status;
    status.set_error_listener([this, &client](chip_tools::scpi::Error code) {
        log_(client.peer + ": error " + chip_tools::scpi::error_entry(code));
    });
    std::string line;
    bool overlong = false;
    char chunk[CHUNK_BYTES];
    bool open = true;
    while (open && wait_for(client.fd, POLLIN, stopping_)) {
        const ssize_t got = ::recv(client.fd, chunk, sizeof chunk, 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        // Whether a reply went out after the chunk's last byte, and acknowledged it.
        bool answered = false;
        for (ssize_t i = 0; i < got && open; ++i) {
            const char byte = chunk[i];
            answered = false;
            if (byte == '\n') {
                if (!overlong) {
                    const std::string reply = execute_(line, status);
                    answered = !reply.empty();
                    open = send_reply(client, reply);
                }
                overlong = false;
                line.clear();
            } else if (overlong || byte == '\0') {
                // The bench's own drivers end each command with a zero byte too.
            } else if (line.size() == MAX_LINE_BYTES) {
                status.queue(chip_tools::scpi::Error::command,
                             "line longer than " + std::to_string(MAX_LINE_BYTES) + " bytes");
                overlong = true;
                std::string().swap(line);
            } else {
                line.push_back(byte);
            }
        }
        // Else acknowledged now, not with a later reply: a client under Nagle's algorithm, as
        // pyvisa-py is, holds its next line until then, which Linux delays by 40 ms.
        if (open && !answered)
            quick_ack(client.fd);
    }
    // The peer learns at once that it was dropped; the descriptor is closed when the thread
    // is joined, so that stop() never shuts down a number reused meanwhile.
    ::shutdown(client.fd, SHUT_RDWR);
    log_("client " + client.peer + " disconnected");
    clients_changed(-1);
    client.finished = true;
}

bool NetworkServer::send_reply(Client& client, const std::string& reply)
{
    const auto deadline = std::chrono::steady_clock::now() + send_bound_;
    std::size_t sent = 0;
    while (sent < reply.size()) {
        const ssize_t count = ::send(client.fd, reply.data() + sent, reply.size() - sent,
                                     MSG_NOSIGNAL | MSG_DONTWAIT);
        if (count > 0) {
            sent += static_cast<std::size_t>(count);
            continue;
        }
        if (count < 0 && errno == EINTR)
            continue;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && left.count() > 0 &&
            wait_for(client.fd, POLLOUT, stopping_, static_cast<int>(left.count())))
            continue;
        if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) && !stopping_.cancelled())
            log_("client " + client.peer + " takes no replies; dropped");
        return false;
    }
    return true;
}

} // namespace korvan::serve

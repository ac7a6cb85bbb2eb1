#include <chip_tools/scpi/TcpServer.hpp>

#include "ClientLoop.hpp"

#include <cerrno>
#include <system_error>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace chip_tools::scpi {

namespace {

constexpr int LISTEN_BACKLOG = 16;
// A peer host that vanished is found after a minute of silence and six probes ten seconds
// apart: two minutes, where the system's defaults take over two hours.
constexpr int KEEPALIVE_IDLE_S = 60;
constexpr int KEEPALIVE_INTERVAL_S = 10;
constexpr int KEEPALIVE_PROBES = 6;

std::string system_text(int error) { return std::generic_category().message(error); }

std::string peer_of(const sockaddr_in& address)
{
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &address.sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(address.sin_port));
}

void set_option(int fd, int level, int name, int value)
{
    ::setsockopt(fd, level, name, &value, sizeof value);
}

void prepare_client_socket(int fd)
{
    // A reply goes out at once, not after the next command's bytes.
    set_option(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    set_option(fd, SOL_SOCKET, SO_KEEPALIVE, 1);
    set_option(fd, IPPROTO_TCP, TCP_KEEPIDLE, KEEPALIVE_IDLE_S);
    set_option(fd, IPPROTO_TCP, TCP_KEEPINTVL, KEEPALIVE_INTERVAL_S);
    set_option(fd, IPPROTO_TCP, TCP_KEEPCNT, KEEPALIVE_PROBES);
}

bool out_of_descriptors(int error)
{
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM;
}

} // namespace

struct TcpServer::Client {
    int fd;
    std::string peer;
    std::unique_ptr<Connection> connection;
    std::thread thread;
    std::atomic<bool> finished{false};
};

TcpServer::TcpServer(Connect connect, Log log, ClientsChanged clients_changed,
                     const ServerLimits& limits)
    : connect_(std::move(connect)), log_(std::move(log)),
      clients_changed_(std::move(clients_changed)), limits_(limits),
      idle_timeout_ms_(limits.idle_timeout.count())
{
}

TcpServer::~TcpServer() { stop(); }

std::string TcpServer::start(const std::string& address, std::uint16_t port)
{
    std::lock_guard<std::mutex> hold(control_mutex_);
    address_ = address;
    if (std::string why = open_listener(port); !why.empty())
        return why;
    acceptor_ = std::thread([this] { accept_clients(); });
    return {};
}

std::string TcpServer::open_listener(std::uint16_t port)
{
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    if (::inet_pton(AF_INET, address_.c_str(), &where.sin_addr) != 1)
        return "\"" + address_ + "\" is no IPv4 address";
    const std::string named = address_ + ":" + std::to_string(port);
    // Non-blocking: accept() after poll() must not hang on a client that gave up in between.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (listener_ < 0)
        return "listen on " + named + ": " + system_text(errno);
    // The same port again goes past connections still in TIME_WAIT.
    set_option(listener_, SOL_SOCKET, SO_REUSEADDR, 1);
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
    return {};
}

void TcpServer::stop()
{
    std::lock_guard<std::mutex> hold(control_mutex_);
    stopping_.cancel();
    listening_stopped_.cancel();
    if (acceptor_.joinable())
        acceptor_.join();
    std::list<std::unique_ptr<Client>> clients;
    {
        std::lock_guard<std::mutex> hold_clients(clients_mutex_);
        // Wakes the threads that wait in recv().
        for (const auto& client : clients_)
            if (client->fd >= 0)
                ::shutdown(client->fd, SHUT_RDWR);
        clients.swap(clients_);
    }
    for (const auto& client : clients)
        client->thread.join();
    if (listener_ >= 0)
        ::close(listener_);
    listener_ = -1;
}

void TcpServer::stop_listening()
{
    std::lock_guard<std::mutex> hold(control_mutex_);
    if (!acceptor_.joinable())
        return;
    listening_stopped_.cancel();
    acceptor_.join();
    // Connections the kernel completed already are ours: closing the listener over them would
    // reset them.
    while (accept_one()) {
    }
    ::close(listener_);
    listener_ = -1;
}

std::string TcpServer::listen_again()
{
    std::lock_guard<std::mutex> hold(control_mutex_);
    if (acceptor_.joinable() || stopping_.cancelled())
        return {};
    if (std::string why = open_listener(port_); !why.empty())
        return why;
    listening_stopped_.reset();
    acceptor_ = std::thread([this] { accept_clients(); });
    return {};
}

std::uint16_t TcpServer::port() const { return port_; }

std::size_t TcpServer::clients() const { return count_; }

void TcpServer::set_idle_timeout(std::chrono::milliseconds timeout)
{
    idle_timeout_ms_ = timeout.count();
}

void TcpServer::clients_changed(int by)
{
    const std::size_t now = count_ += static_cast<std::size_t>(by);
    if (clients_changed_)
        clients_changed_(now);
}

void TcpServer::accept_clients()
{
    pollfd entries[2] = {{listener_, POLLIN, 0}, {listening_stopped_.descriptor(), POLLIN, 0}};
    bool starved = false;
    while (!listening_stopped_.cancelled()) {
        reap_finished();
        errno = 0;
        if (accept_one()) {
            starved = false;
            continue;
        }
        if (out_of_descriptors(errno)) {
            // poll() would report the waiting client at once, again and again.
            if (!starved)
                log_("out of descriptors: clients wait");
            starved = true;
            listening_stopped_.sleep_until(std::chrono::steady_clock::now() + STARVED_REST);
            continue;
        }
        if (::poll(entries, 2, -1) < 0 && errno != EINTR)
            return log_("listener given up: " + system_text(errno));
    }
}

bool TcpServer::accept_one()
{
    sockaddr_in from{};
    socklen_t length = sizeof from;
    const int fd = ::accept4(listener_, reinterpret_cast<sockaddr*>(&from), &length, SOCK_CLOEXEC);
    if (fd < 0)
        return false;
    const std::string peer = peer_of(from);
    if (count_ >= limits_.max_clients) {
        log_("refused " + peer + ": " + std::to_string(limits_.max_clients) + " clients already");
        ::close(fd);
        return true;
    }
    prepare_client_socket(fd);
    auto client = std::make_unique<Client>();
    client->fd = fd;
    client->peer = peer;
    client->connection = connect_(peer);
    Client& served = *client;
    std::lock_guard<std::mutex> hold(clients_mutex_);
    clients_changed(+1);
    log_("client " + peer + " connected");
    try {
        served.thread = std::thread([this, &served] { serve(served); });
    } catch (const std::system_error& error) {
        log_("refused " + peer + ": " + error.what());
        ::close(fd);
        clients_changed(-1);
        return true;
    }
    clients_.push_back(std::move(client));
    return true;
}

void TcpServer::reap_finished()
{
    std::lock_guard<std::mutex> hold(clients_mutex_);
    for (auto it = clients_.begin(); it != clients_.end();) {
        if (!(*it)->finished) {
            ++it;
            continue;
        }
        (*it)->thread.join();
        it = clients_.erase(it);
    }
}

void TcpServer::serve(Client& client)
{
    ClientLoop loop(client.fd, *client.connection, turns_, stopping_,
                    std::chrono::milliseconds(idle_timeout_ms_.load()), limits_.max_unsent_bytes);
    const std::string why = loop.run();
    {
        // Under the lock, so that stop() never shuts down a number reused meanwhile. Before the
        // connection goes: whoever counts connections finds their descriptors gone with them.
        std::lock_guard<std::mutex> hold(clients_mutex_);
        ::close(client.fd);
        client.fd = -1;
    }
    client.connection.reset();
    log_("client " + client.peer + " " + why);
    clients_changed(-1);
    client.finished = true;
}

} // namespace chip_tools::scpi

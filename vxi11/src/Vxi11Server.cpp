#include <korvan/vxi11/Vxi11Server.hpp>

#include "CoreCalls.hpp"
#include "Links.hpp"
#include "Rpcbind.hpp"
#include "TransportWatch.hpp"

#include <korvan/vxi11/CoreProtocol.hpp>

#include <rpc/rpc_com.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <system_error>
#include <thread>
#include <utility>

namespace korvan::vxi11 {

namespace {

constexpr int LISTEN_BACKLOG = 16;
// Room in a record for the RPC header and the other fields beside a call's data.
constexpr u_int RECORD_OVERHEAD = 1024;
constexpr u_int MAX_RECORD = MAX_DATA + RECORD_OVERHEAD;

std::string system_text(int error) { return std::generic_category().message(error); }

} // namespace

struct Vxi11Server::State {
    State(std::vector<Device> devices, Log log_lines)
        : log(log_lines ? std::move(log_lines) : Log([](const std::string&) {})),
          links(std::move(devices), log)
    {
    }

    void serve();

    Log log;
    Links links;
    std::atomic<std::size_t> link_count{0};
    SVCXPRT* listener = nullptr;
    std::uint16_t port = 0;
    bool registered = false;
    int wake = -1;
    std::thread thread;
};

namespace {

// The links of the server that answers the calls: libtirpc's dispatch takes no context.
std::atomic<Links*> serving{nullptr};

void connection_closed(SVCXPRT* transport)
{
    if (Links* links = serving)
        links->close_channel(transport);
}

void dispatch(svc_req* request, SVCXPRT* transport)
{
    Links* links = serving;
    if (links == nullptr) {
        svcerr_systemerr(transport);
        return;
    }
    if (watch_transport(transport, connection_closed)) {
        // A reply goes out at once, not after the client's next call.
        const int on = 1;
        ::setsockopt(transport->xp_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    }
    answer_core_call(*links, request, transport);
}

// A listening socket on address:port, or -1 with why and errno.
int listen_on(const std::string& address, std::uint16_t port, std::string& why)
{
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &where.sin_addr) != 1) {
        why = "\"" + address + "\" is no IPv4 address";
        return -1;
    }
    const std::string named = address + ":" + std::to_string(port);
    // Non-blocking: a client that goes between the poll and the accept blocks nobody.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        why = "listen on " + named + ": " + system_text(errno);
        return -1;
    }
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
        ::listen(fd, LISTEN_BACKLOG) != 0) {
        const int error = errno;
        why = "listen on " + named + ": " + system_text(error);
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

// The same on port, or on DEFAULT_PORT when port is unset and else any port if that is taken:
// clients that ask rpcbind find it anywhere.
int listen_on(const std::string& address, std::optional<std::uint16_t> port, std::string& why)
{
    const int fd = listen_on(address, port.value_or(Vxi11Server::DEFAULT_PORT), why);
    if (fd >= 0 || port || errno != EADDRINUSE)
        return fd;
    return listen_on(address, std::uint16_t{0}, why);
}

std::uint16_t bound_port(int fd)
{
    sockaddr_in bound{};
    socklen_t length = sizeof bound;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&bound), &length);
    return ntohs(bound.sin_port);
}

} // namespace

Vxi11Server::Vxi11Server(std::vector<Device> devices, Log log)
    : state_(std::make_unique<State>(std::move(devices), std::move(log)))
{
}

Vxi11Server::~Vxi11Server() { stop(); }

std::string Vxi11Server::start(const std::string& address, std::optional<std::uint16_t> port)
{
    Links* none = nullptr;
    if (!serving.compare_exchange_strong(none, &state_->links))
        return "another VXI-11 server runs in this process";
    std::string why;
    const int fd = listen_on(address, port, why);
    if (fd < 0) {
        serving = nullptr;
        return why;
    }
    state_->port = bound_port(fd);
    // Connections read whole records without blocking, each at most MAX_RECORD bytes: a client
    // that sends half a call holds up nobody.
    int max_record = static_cast<int>(MAX_RECORD);
    rpc_control(RPC_SVC_CONNMAXREC_SET, &max_record);
    state_->listener = svc_vc_create(fd, MAX_RECORD, MAX_RECORD);
    if (state_->listener == nullptr) {
        ::close(fd);
        serving = nullptr;
        return "libtirpc could not serve on " + address + ":" + std::to_string(state_->port);
    }
    // Protocol 0: libtirpc leaves rpcbind alone, which is asked below with the port it needs.
    if (!svc_register(state_->listener, CORE_PROGRAM, CORE_VERSION, dispatch, 0)) {
        SVC_DESTROY(state_->listener);
        state_->listener = nullptr;
        serving = nullptr;
        return "libtirpc could not register the VXI-11 core channel";
    }
    const std::string unregistered = register_core_channel(state_->port);
    state_->registered = unregistered.empty();
    state_->log(state_->registered
                    ? "VXI-11 registered with rpcbind on port " + std::to_string(state_->port)
                    : "VXI-11 not registered (" + unregistered + "): clients must be given port " +
                          std::to_string(state_->port));
    state_->wake = ::eventfd(0, EFD_CLOEXEC);
    state_->thread = std::thread([state = state_.get()] { state->serve(); });
    return {};
}

void Vxi11Server::State::serve()
{
    std::vector<pollfd> ready;
    for (;;) {
        ready.assign(svc_pollfd, svc_pollfd + svc_max_pollfd);
        // Last, so that svc_getreq_poll, counting the ready entries, stops before it.
        ready.push_back({wake, POLLIN, 0});
        const int count = ::poll(ready.data(), ready.size(), -1);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0) {
            log("VXI-11 stopped: poll: " + system_text(errno));
            return;
        }
        if (ready.back().revents != 0)
            return;
        svc_getreq_poll(ready.data(), count);
        link_count = links.size();
    }
}

void Vxi11Server::stop()
{
    State& state = *state_;
    if (state.listener == nullptr)
        return;
    if (state.thread.joinable()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(state.wake, &one, sizeof one);
        state.thread.join();
    }
    if (state.registered)
        unregister_core_channel();
    state.registered = false;
    svc_unregister(CORE_PROGRAM, CORE_VERSION);
    destroy_watched_transports();
    SVC_DESTROY(state.listener);
    state.listener = nullptr;
    ::close(state.wake);
    state.wake = -1;
    state.link_count = state.links.size();
    serving = nullptr;
}

std::uint16_t Vxi11Server::port() const { return state_->port; }

bool Vxi11Server::registered() const { return state_->registered; }

std::size_t Vxi11Server::links() const { return state_->link_count; }

} // namespace korvan::vxi11

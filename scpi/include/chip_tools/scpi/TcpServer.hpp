#pragma once

#include <chip_tools/basic/Cancellation.hpp>
#include <chip_tools/scpi/CallTurns.hpp>
#include <chip_tools/scpi/Connection.hpp>
#include <chip_tools/scpi/ServerLimits.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace chip_tools::scpi {

// Serves an instrument on raw TCP, as the LXI raw socket does: lines of commands in (see
// LineFramer), the replies of their queries out. A thread per client, since a call may wait
// seconds on an instrument or the board while every other client must still be read, written
// to and timed; their calls take turns (CallTurns), one call each. Each client is bounded by
// the ServerLimits: its line, its replies not taken, its idle time; TCP keepalive finds a peer
// host that vanished. Out of descriptors, the listener rests a while instead of spinning.
class TcpServer {
public:
    // A new client's connection; peer is its address and port.
    using Connect = std::function<std::unique_ptr<Connection>(const std::string& peer)>;
    // Told what happens to clients (one comes, goes, is refused or dropped), from any thread.
    using Log = std::function<void(const std::string& line)>;
    // Told the number of clients whenever it changes, from any thread.
    using ClientsChanged = std::function<void(std::size_t clients)>;

    // How long the listener rests when the process is out of descriptors.
    static constexpr std::chrono::milliseconds STARVED_REST{100};

    TcpServer(Connect connect, Log log, ClientsChanged clients_changed = {},
              const ServerLimits& limits = {});
    // stop().
    ~TcpServer();

    TcpServer(const TcpServer&) = delete;
    TcpServer& operator=(const TcpServer&) = delete;

    // Listens on the IPv4 address (in numbers) and port (0: one the system picks) and starts
    // serving. Empty when it does, else why not.
    std::string start(const std::string& address, std::uint16_t port);
    // Closes the listener and every client, and waits for their threads.
    void stop();
    // New connections are refused from now on; the clients (those the kernel had completed
    // too) are served on.
    void stop_listening();
    // Listens again on the port start() bound; empty when it does, else why not.
    std::string listen_again();

    std::uint16_t port() const;
    std::size_t clients() const;
    // For the clients that come from now on.
    void set_idle_timeout(std::chrono::milliseconds timeout);

private:
    struct Client;

    std::string open_listener(std::uint16_t port);
    void accept_clients();
    // False when nobody was waiting or the process is out of descriptors.
    bool accept_one();
    void serve(Client& client);
    void reap_finished();
    void clients_changed(int by);

    Connect connect_;
    Log log_;
    ClientsChanged clients_changed_;
    const ServerLimits limits_;
    std::atomic<std::chrono::milliseconds::rep> idle_timeout_ms_;
    std::string address_;
    std::uint16_t port_ = 0;
    int listener_ = -1;
    Cancellation stopping_;
    Cancellation listening_stopped_;
    std::thread acceptor_;
    // start(), stop() and the listener's changes, one at a time.
    std::mutex control_mutex_;
    mutable std::mutex clients_mutex_;
    std::list<std::unique_ptr<Client>> clients_;
    std::atomic<std::size_t> count_{0};
    CallTurns turns_;
};

} // namespace chip_tools::scpi

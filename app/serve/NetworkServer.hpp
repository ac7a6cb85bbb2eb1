#pragma once

#include <chip_tools/basic/Cancellation.hpp>
#include <chip_tools/scpi/Status.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace korvan::serve {

// Serves an SCPI instrument on raw TCP, as the LXI raw socket does: lines of commands in, the
// replies of their queries out. Each client has a thread, its own input and its own status
// (error queue), so a client that sends an endless line, stops reading or goes away mid-line
// holds up nobody else: its line is cut at MAX_LINE_BYTES (the rest of it dropped, -100 in its
// queue), and a reply it does not take within the send bound drops it. At most MAX_CLIENTS at
// once; one more is closed on arrival.
class NetworkServer {
public:
    static constexpr std::size_t MAX_CLIENTS = 16;
    static constexpr std::size_t MAX_LINE_BYTES = 64 * 1024;
    static constexpr std::chrono::seconds SEND_BOUND{10};

    // Runs one line of a client; the replies with their line feed, or nothing. Called from
    // the clients' threads, several at once.
    using Execute = std::function<std::string(std::string_view line, chip_tools::scpi::Status&)>;
    // Told what happens (a client comes or goes, an error is queued), from any thread.
    using Log = std::function<void(const std::string& line)>;
    // Told the number of clients whenever it changes, from any thread.
    using ClientsChanged = std::function<void(std::size_t clients)>;

    NetworkServer(Execute execute, Log log, ClientsChanged clients_changed = {},
                  std::chrono::milliseconds send_bound = SEND_BOUND);
    // stop().
    ~NetworkServer();

    NetworkServer(const NetworkServer&) = delete;
    NetworkServer& operator=(const NetworkServer&) = delete;

    // Listens on the IPv4 address (in numbers) and port (0: one the system picks) and starts
    // serving. Empty when it does, else why not.
    std::string start(const std::string& address, std::uint16_t port);
    // Closes the listener and every client, and waits for their threads.
    void stop();

    std::uint16_t port() const;
    std::size_t clients() const;

private:
    struct Client;

    void accept_clients();
    void serve(Client& client);
    // False when the client is to be dropped.
    bool send_reply(Client& client, const std::string& reply);
    void reap_finished();
    void clients_changed(int by);

    Execute execute_;
    Log log_;
    ClientsChanged clients_changed_;
    std::chrono::milliseconds send_bound_;
    int listener_ = -1;
    std::uint16_t port_ = 0;
    chip_tools::Cancellation stopping_;
    std::thread acceptor_;
    mutable std::mutex mutex_;
    std::list<std::unique_ptr<Client>> clients_;
    std::atomic<std::size_t> count_{0};
};

} // namespace korvan::serve

#pragma once

#include <chip_tools/scpi/CommandTree.hpp>
#include <chip_tools/scpi/ServerLimits.hpp>
#include <chip_tools/scpi/TcpServer.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace korvan::serve {

// Serves a command tree on raw TCP with the SCPI library's TcpServer and its bounds: each
// client its own status (error queue), a log line for each error queued. At most MAX_CLIENTS
// at once; one more is closed on arrival.
class NetworkServer {
public:
    static constexpr std::size_t MAX_CLIENTS = chip_tools::scpi::ServerLimits::DEFAULT_MAX_CLIENTS;

    using Log = chip_tools::scpi::TcpServer::Log;
    using ClientsChanged = chip_tools::scpi::TcpServer::ClientsChanged;

    // tree outlives the server; its commands run from the clients' threads, one call at a time.
    NetworkServer(const chip_tools::scpi::CommandTree& tree, Log log,
                  ClientsChanged clients_changed = {},
                  const chip_tools::scpi::ServerLimits& limits = {});

    // Listens on the IPv4 address (in numbers) and port (0: one the system picks) and starts
    // serving. Empty when it does, else why not.
    std::string start(const std::string& address, std::uint16_t port);
    // Closes the listener and every client, and waits for their threads.
    void stop();

    std::uint16_t port() const;
    std::size_t clients() const;

private:
    chip_tools::scpi::TcpServer server_;
};

} // namespace korvan::serve

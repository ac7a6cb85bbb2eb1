#include "serve/NetworkServer.hpp"

#include <chip_tools/scpi/CommandConnection.hpp>

#include <memory>

namespace korvan::serve {

namespace scpi = chip_tools::scpi;

NetworkServer::NetworkServer(const scpi::CommandTree& tree, Log log, ClientsChanged clients_changed,
                             const scpi::ServerLimits& limits)
    : server_(
          [&tree, log](const std::string& peer) {
              auto connection = std::make_unique<scpi::CommandConnection>(tree);
              connection->status().set_error_listener([log, peer](scpi::Error code) {
                  log(peer + ": error " + scpi::error_entry(code));
              });
              return connection;
          },
          log, std::move(clients_changed), limits)
{
}

std::string NetworkServer::start(const std::string& address, std::uint16_t port)
{
    return server_.start(address, port);
}

void NetworkServer::stop() { server_.stop(); }

std::uint16_t NetworkServer::port() const { return server_.port(); }

std::size_t NetworkServer::clients() const { return server_.clients(); }

} // namespace korvan::serve

#pragma once

#include <korvan/vxi11/Session.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvan::vxi11 {

// Serves instruments over VXI-11's core channel, ONC RPC on TCP through libtirpc: create_link,
// device_write, device_read, device_readstb, device_clear and destroy_link; trigger,
// remote/local, locks, service requests and commands tell "operation not supported", and no
// abort channel is offered (create_link tells its port as 0). Each link has a session of its
// own. A write runs each line its data completes, and the message's last line at its end, as
// the raw socket runs lines; a read takes the replies those made. One thread serves every
// connection, one call at a time. Registered with the system's rpcbind while serving, when it
// runs, so that clients which ask it (every VXI-11 client) find the port.
class Vxi11Server {
public:
    // Where the server listens when not told: a fixed port, for clients that cannot ask rpcbind.
    static constexpr std::uint16_t DEFAULT_PORT = 1024;
    // The most links at once, over all connections; one more is refused as out of resources.
    static constexpr std::size_t MAX_LINKS = 32;
    // The longest line of a program message taken, as on the raw socket; the rest of a longer
    // line is dropped.
    static constexpr std::size_t MAX_LINE_BYTES = 64 * 1024;

    // Told what happens (links made and gone, registration), from the server's thread; may be
    // empty.
    using Log = std::function<void(const std::string& line)>;

    Vxi11Server(std::vector<Device> devices, Log log);
    // stop().
    ~Vxi11Server();

    Vxi11Server(const Vxi11Server&) = delete;
    Vxi11Server& operator=(const Vxi11Server&) = delete;

    // Listens on the IPv4 address (in numbers) and port (0: one the system picks; unset:
    // DEFAULT_PORT, or one the system picks when another program has it), registers with
    // rpcbind (without it, serving goes on and the log says so) and starts serving. Empty when
    // it serves, else why not. One server in a process at a time: libtirpc's table of services
    // is the process's.
    std::string start(const std::string& address, std::optional<std::uint16_t> port = {});
    // Withdraws the registration, closes the connections that made calls and the listener.
    void stop();

    std::uint16_t port() const;
    // Whether rpcbind maps the core channel to this server's port.
    bool registered() const;
    std::size_t links() const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace korvan::vxi11

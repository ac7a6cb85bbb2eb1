#pragma once

#include <korvan/sim/ListenAddress.hpp>

#include <chip_tools/scpi/Connection.hpp>
#include <chip_tools/scpi/LineFramer.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvan::sim {

// How a simulated instrument misbehaves, for tests of the link's error paths.
enum class ServerFault {
    none,
    refuse,          // nobody listens: connections are refused
    silent,          // accepts and reads, never answers
    pieces,          // each reply goes out in three pieces with pauses between them
    close_mid_reply, // sends half a reply, then closes the connection
    oversized,       // each reply is padded to 1500 bytes before its line feed
};

// An SCPI instrument on a TCP port (by default on 127.0.0.1, one the system picks), served by
// the SCPI library's TcpServer with its bounds (ServerLimits: at most 16 clients, each dropped
// after 5 idle minutes or when it leaves a megabyte of replies untaken). Commands arrive as text
// ended by a line feed (the bench's link adds a zero byte after each; zero bytes are dropped);
// malformed ones are rejected. With recording on, every command, byte and rejection is kept for
// a test to read. Several connections may be open at once, each with its own input and
// connection; their calls take turns. Thread-safe.
class ScpiServer {
public:
    // The longest line taken: the rest of a longer one is dropped up to its line feed, so a
    // client's input never holds more than this.
    static constexpr std::size_t MAX_LINE_BYTES = chip_tools::scpi::LineFramer::MAX_LINE_BYTES;

    // Takes each command received and each rejection, as a line of text.
    using Log = std::function<void(const std::string& line)>;

    virtual ~ScpiServer();

    ScpiServer(const ScpiServer&) = delete;
    ScpiServer& operator=(const ScpiServer&) = delete;

    // Where it listens: the IPv4 address in numbers and the port.
    const std::string& address() const;
    std::uint16_t port() const;
    // Stops the thread and closes every socket; the destructor does it too.
    void stop();

    void set_fault(ServerFault fault);
    // How long the pauses of ServerFault::pieces last.
    void set_piece_pause_ms(unsigned pause_ms);
    // Every call takes this long at least, in its client's turn, as an instrument busy
    // measuring would: for tests of how clients share it. 0 by default.
    void set_call_delay(std::chrono::milliseconds delay);
    // For the clients that connect from now on; zero: never.
    void set_idle_timeout(std::chrono::milliseconds timeout);

    // Each command as received, without its line feed and zero byte.
    std::vector<std::string> commands() const;
    // Every byte received, zero bytes included, across all connections.
    std::string received_bytes() const;
    // One text per rejected command, naming the command and why.
    std::vector<std::string> errors() const;
    // Connections accepted so far. The server accepts on its own thread, so a client's
    // connect() can return before the count moves.
    int connections() const;
    // Connections open now, on the server's side: a client that closed is gone from it once
    // the server has seen its end of file.
    int open_connections() const;
    void clear_records();
    // On, commands, bytes and rejections are kept, without bound, until clear_records(): for
    // tests. Off by default, as a server that runs for hours would only grow.
    void set_recording(bool on);
    // Any thread; an empty log logs nothing.
    void set_log(Log log);

protected:
    ScpiServer();
    // Binds and starts serving; std::runtime_error, saying why, when it cannot listen there. A
    // derived class calls start() last in its constructor and stop() first in its destructor,
    // so that answer() never runs on a half-built object.
    void start(const ListenAddress& where = {});

    // The reply to one line, with its line feed, or nothing for a line that is not answered.
    // Called on the client's thread, one line of one client at a time; by default the line is
    // rejected as unknown.
    virtual std::optional<std::string> answer(const std::string& command);
    // A new client's connection: by default each line is one call, answered by answer() and
    // an overlong line rejected. Called on the accepting thread.
    virtual std::unique_ptr<chip_tools::scpi::Connection> open_connection();
    // Records command as malformed.
    void reject(const std::string& command, const std::string& why);

private:
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace korvan::sim

#pragma once

#include <chip_tools/basic/Cancellation.hpp>
#include <chip_tools/scpi/CallTurns.hpp>
#include <chip_tools/scpi/Connection.hpp>
#include <chip_tools/scpi/LineFramer.hpp>

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace chip_tools::scpi {

// Serves one client on its own thread: reads and frames its bytes, runs its lines call by
// call in the server's turns, and sends its replies after each turn without ever blocking on
// them.
//
// While nothing is left to send it waits in a blocking recv(), timed by the socket's receive
// timeout (the idle bound) and woken by the server's shutdown() at a stop: a round trip costs
// the two calls a bare echo makes. With replies the client has not taken it polls for both.
class ClientLoop final : public ReplyChannel {
public:
    ClientLoop(int fd, Connection& connection, CallTurns& turns, const Cancellation& stopping,
               std::chrono::milliseconds idle_timeout, std::size_t max_unsent_bytes);

    // Serves until the client leaves, is dropped or the server stops; why it ended, for the
    // log.
    std::string run();

    void send(std::string_view bytes) override;
    bool pause(std::chrono::milliseconds length) override;
    void hang_up() override;

private:
    // Waits for input, or for room to send as well; false, with ended_ set, when serving ends.
    bool wait_with_unsent();
    void receive();
    void take(const char* bytes, std::size_t count);
    void run_line(std::string line);
    void flush();
    void end(std::string why);

    const int fd_;
    Connection& connection_;
    CallTurns& turns_;
    CallTurns::Client turn_client_;
    const Cancellation& stopping_;
    const std::chrono::milliseconds idle_timeout_;
    const std::size_t max_unsent_bytes_;
    LineFramer framer_;
    std::string unsent_;
    std::size_t sent_ = 0; // of unsent_
    bool replied_ = false; // since the last byte taken
    bool input_open_ = true;
    bool hung_up_ = false;
    std::chrono::steady_clock::time_point last_activity_;
    std::string ended_; // why serving ended; empty while it goes on
};

} // namespace chip_tools::scpi

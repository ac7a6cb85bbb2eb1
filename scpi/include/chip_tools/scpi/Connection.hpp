#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace chip_tools::scpi {

// The way back to one client, as its connection's calls see it.
class ReplyChannel {
public:
    // Queued and sent as the client takes it; a client that leaves too much untaken is dropped.
    virtual void send(std::string_view bytes) = 0;
    // False when the server stops meanwhile.
    virtual bool pause(std::chrono::milliseconds length) = 0;
    // What was sent goes out, then the end of file; the client is dropped after this line.
    virtual void hang_up() = 0;

protected:
    ~ReplyChannel() = default;
};

// What a server keeps for one client: it runs the client's lines one call at a time, so that
// the server can give each client's calls their turns (CallTurns). Used from the client's
// thread only.
class Connection {
public:
    virtual ~Connection() = default;

    // Every byte as received, before it is cut into lines.
    virtual void received(std::string_view bytes);
    // A line arrived (see LineFramer); its calls follow.
    virtual void start_line(std::string line) = 0;
    virtual bool calls_left() const = 0;
    // Runs the next call of the line; what it answers goes to channel, by the line's last
    // call at the latest.
    virtual void run_call(ReplyChannel& channel) = 0;
    // A line passed LineFramer::MAX_LINE_BYTES and is dropped; start is its first bytes.
    virtual void overlong(const std::string& start) = 0;
};

} // namespace chip_tools::scpi

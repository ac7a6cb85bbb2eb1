#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace korvan::vxi11 {

// What one link sees of an instrument: its own error queue and status, as each raw-socket
// client has.
class Session {
public:
    virtual ~Session() = default;

    // Runs one line of a program message; its replies, each ended by a line feed, or nothing.
    virtual std::string execute(std::string_view line) = 0;
    // The IEEE 488.2 status byte, as *STB? tells it.
    virtual std::uint8_t status_byte() const = 0;
};

// A new session for the link named (device, link id and client, for log lines); called on the
// server's thread.
using OpenSession = std::function<std::unique_ptr<Session>(const std::string& link)>;

// An instrument served under the name a client's create_link asks for ("inst0").
struct Device {
    std::string name;
    OpenSession open;
};

} // namespace korvan::vxi11

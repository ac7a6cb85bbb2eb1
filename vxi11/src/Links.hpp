#pragma once

#include <korvan/vxi11/CoreProtocol.hpp>
#include <korvan/vxi11/Session.hpp>
#include <korvan/vxi11/Vxi11Server.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvan::vxi11 {

// The links of the core channel and what each holds: its device's session, the program message
// under way and the replies not yet read. A link answers only on the connection (channel) that
// made it, and goes with it. Not thread-safe: the server's one thread owns it.
class Links {
public:
    static constexpr std::size_t MAX_LINKS = Vxi11Server::MAX_LINKS;
    static constexpr std::size_t MAX_LINE_BYTES = Vxi11Server::MAX_LINE_BYTES;
    // The status byte's bit for replies waiting to be read.
    static constexpr std::uint8_t MESSAGE_AVAILABLE = 0x10;

    // Whatever identifies a connection: its transport.
    using Channel = const void*;
    using Log = std::function<void(const std::string& line)>;

    struct Created {
        ErrorCode error = ErrorCode::none;
        std::int32_t lid = 0;
    };
    struct Read {
        ErrorCode error = ErrorCode::none;
        std::int32_t reason = 0;
        std::string data;
    };

    Links(std::vector<Device> devices, Log log);
    ~Links();

    // device by its name, any case.
    Created create(Channel channel, const std::string& device, const std::string& peer);
    ErrorCode destroy(Channel channel, std::int32_t lid);
    // Runs each line the data completes and, with end, the message's last line.
    ErrorCode write(Channel channel, std::int32_t lid, std::string_view data, bool end);
    // At most request bytes of the replies, up to and with term when given. A link with no
    // reply waiting tells io_timeout at once: its replies are all made by the writes before.
    Read read(Channel channel, std::int32_t lid, std::size_t request, std::optional<char> term);
    // Drops the message under way and the replies not read; the status stays.
    ErrorCode clear(Channel channel, std::int32_t lid);
    ErrorCode status_byte(Channel channel, std::int32_t lid, std::uint8_t& status);
    // What a procedure the bench does not serve tells for lid.
    ErrorCode unsupported(Channel channel, std::int32_t lid) const;
    // The channel closed: its links go.
    void close_channel(Channel channel);

    std::size_t size() const;

private:
    struct Link;

    Link* find(Channel channel, std::int32_t lid) const;
    void run_line(Link& link, std::string_view line);

    std::vector<Device> devices_;
    Log log_;
    std::map<std::int32_t, std::unique_ptr<Link>> links_;
    std::int32_t next_lid_ = 0;
};

} // namespace korvan::vxi11

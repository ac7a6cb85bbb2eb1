#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace korvan::sim::testing {

// A plain TCP client on 127.0.0.1 for talking to the simulated instruments and the board's
// server the way a test wants to: raw bytes out, replies read with a bound instead of blocking
// for good.
class ScpiClient {
public:
    // Generous: only a broken server makes a test wait this long.
    static constexpr std::chrono::milliseconds REPLY_BOUND{5000};

    explicit ScpiClient(std::uint16_t port)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            connect_error_ = errno;
            return;
        }
        // Commands sent back to back must not wait on Nagle's algorithm for the peer's ACK.
        const int on = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            connect_error_ = errno;
            ::close(fd_);
            fd_ = -1;
        }
    }

    ~ScpiClient()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    ScpiClient(const ScpiClient&) = delete;
    ScpiClient& operator=(const ScpiClient&) = delete;

    bool connected() const { return fd_ >= 0; }
    // errno of the failed connect, 0 when connected.
    int connect_error() const { return connect_error_; }

    bool send(const std::string& bytes)
    {
        return ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(bytes.size());
    }

    // As the bench's link sends a command: the text, a line feed and a zero byte.
    bool command(const std::string& text) { return send(text + '\n' + '\0'); }

    // As other clients send one: the text and a line feed.
    bool send_line(const std::string& text) { return send(text + '\n'); }

    // A line sent as other clients send it, and the reply line without its line feed;
    // nothing when no reply came within the bound.
    std::optional<std::string> ask(const std::string& text,
                                   std::chrono::milliseconds bound = REPLY_BOUND)
    {
        if (!send_line(text))
            return std::nullopt;
        std::optional<std::string> reply = read_line(bound);
        if (reply)
            reply->pop_back();
        return reply;
    }

    // What one recv() delivers: nothing when no byte came within the bound, "" at end of file.
    std::optional<std::string> read_chunk(std::chrono::milliseconds bound = REPLY_BOUND)
    {
        pollfd readable{fd_, POLLIN, 0};
        if (::poll(&readable, 1, static_cast<int>(bound.count())) <= 0)
            return std::nullopt;
        char buffer[4096];
        const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
        return std::string(buffer, got > 0 ? static_cast<std::size_t>(got) : 0);
    }

    // One reply line with its line feed; nothing when it did not come whole within the bound
    // or the peer closed first.
    std::optional<std::string> read_line(std::chrono::milliseconds bound = REPLY_BOUND)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (buffered_.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            const std::optional<std::string> chunk = read_chunk(left);
            if (!chunk || chunk->empty())
                return std::nullopt;
            buffered_ += *chunk;
        }
        const std::size_t end = buffered_.find('\n') + 1;
        std::string line = buffered_.substr(0, end);
        buffered_.erase(0, end);
        return line;
    }

    // Everything up to the peer's end of file; nothing when the end did not come in time.
    std::optional<std::string> read_to_end(std::chrono::milliseconds bound = REPLY_BOUND)
    {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        std::string text = buffered_;
        buffered_.clear();
        while (true) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            const std::optional<std::string> chunk = read_chunk(left);
            if (!chunk)
                return std::nullopt;
            if (chunk->empty())
                return text;
            text += *chunk;
        }
    }

private:
    int fd_ = -1;
    int connect_error_ = 0;
    std::string buffered_;
};

} // namespace korvan::sim::testing

#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>
#include <string_view>

// A blocking TCP client on 127.0.0.1, as a client such as pyvisa makes its round trips: one
// send of the line, then receives until the reply's line feed.
class LoopbackClient {
public:
    // nodelay false leaves Nagle's algorithm on, as pyvisa-py does.
    explicit LoopbackClient(std::uint16_t port, bool nodelay = true)
    {
        if (fd_ < 0)
            return;
        const int on = nodelay ? 1 : 0;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(port);
        if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~LoopbackClient()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return fd_ >= 0; }

    bool send(std::string_view line)
    {
        return ::send(fd_, line.data(), line.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(line.size());
    }

    // The next reply line, its line feed included, into reply; false when the peer closed.
    bool receive(std::string& reply)
    {
        reply.clear();
        char buffer[256];
        while (reply.empty() || reply.back() != '\n') {
            const ssize_t got = ::recv(fd_, buffer, sizeof buffer, 0);
            if (got <= 0)
                return false;
            reply.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }

    // One question and its whole reply; false when either went wrong or the reply is not
    // the one expected.
    bool round_trip(std::string_view question, std::string_view answer, std::string& reply)
    {
        return send(question) && receive(reply) && reply == answer;
    }

private:
    int fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
};

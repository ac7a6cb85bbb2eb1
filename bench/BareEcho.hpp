#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <thread>
#include <vector>

// The least a loopback server can do for a round trip: each of its clients taken on a thread
// of its own that answers "0" to every line feed it receives, with blocking calls. Its clients
// connect first.
class BareEcho {
public:
    explicit BareEcho(int clients = 1) : clients_(clients)
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            ::listen(listener_, clients_) != 0 ||
            ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        port_ = ntohs(address.sin_port);
        for (int i = 0; i < clients_; ++i)
            threads_.emplace_back([this] { serve(); });
    }
    ~BareEcho()
    {
        // Wakes an accept still waiting.
        ::shutdown(listener_, SHUT_RDWR);
        for (std::thread& thread : threads_)
            thread.join();
        ::close(listener_);
    }

    BareEcho(const BareEcho&) = delete;
    BareEcho& operator=(const BareEcho&) = delete;

    // 0 when it could not listen, which no client reaches.
    std::uint16_t port() const { return port_; }

private:
    void serve() const
    {
        const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        if (peer < 0)
            return;
        const int on = 1;
        ::setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        char buffer[256];
        for (ssize_t got; (got = ::recv(peer, buffer, sizeof buffer, 0)) > 0;)
            for (ssize_t i = 0; i < got; ++i)
                if (buffer[i] == '\n')
                    ::send(peer, "0\n", 2, MSG_NOSIGNAL);
        ::close(peer);
    }

    const int clients_;
    int listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::uint16_t port_ = 0;
    std::vector<std::thread> threads_;
};

#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// A loopback listener whose queue is full from the start and never accepted from: a further
// handshake is dropped, so a connect to it waits as for an instrument that is switched off,
// until its own limit.
class FullListener {
public:
    FullListener()
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        EXPECT_EQ(::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(socket_, 0), 0);
        EXPECT_EQ(::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length), 0);
        port_ = ntohs(address.sin_port);
        // More than a queue of length 0 holds; the ones left over keep trying.
        for (int& filler : fillers_) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
            // In progress or done: either way the connection takes a place in the queue.
            (void)::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
    }
    ~FullListener()
    {
        release();
        for (int accepted : accepted_)
            ::close(accepted);
        ::close(socket_);
    }

    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    std::uint16_t port() const { return port_; }

    // Makes room: the fillers go and the queue is emptied, so a connect still waiting gets
    // through at its next try, a second or more later.
    void release()
    {
        for (int& filler : fillers_) {
            if (filler >= 0)
                ::close(filler);
            filler = -1;
        }
        for (int accepted; (accepted = ::accept(socket_, nullptr, nullptr)) >= 0;)
            accepted_.push_back(accepted);
    }

private:
    // Non-blocking, so that emptying the queue stops when it is empty.
    int socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    std::uint16_t port_ = 0;
    int fillers_[4] = {};
    std::vector<int> accepted_;
};

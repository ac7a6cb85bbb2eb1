#pragma once

#include "support/LoopbackListener.hpp"

#include <chip_tools/basic/Cancellation.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

// A meter on loopback that misbehaves in one way on the first command it is sent, on whatever
// connection, and answers every later one at once. Command n, counted from 1, is answered
// "+nE+00VDC\n", so a test sees which question a reply it got belonged to. Each connection is
// served on a thread of its own: a reply held back on one does not hold up another.
class MisbehavingPeer {
public:
    enum class Manner {
        trickling, // the reply one byte at a time, pause before each
        late,      // the whole reply after pause
        silent,    // no reply at all
        repeating, // the reply twice, in one piece
        closing,   // no reply: the connection is closed after pause
    };

    MisbehavingPeer(Manner manner, std::chrono::milliseconds pause)
        : manner_(manner), pause_(pause), acceptor_([this] { accept_all(); })
    {
    }

    ~MisbehavingPeer()
    {
        stop_.cancel();
        acceptor_.join();
        // No server is added any more; each may still record a command, under mutex_.
        for (std::thread& server : servers_)
            server.join();
    }

    MisbehavingPeer(const MisbehavingPeer&) = delete;
    MisbehavingPeer& operator=(const MisbehavingPeer&) = delete;

    std::uint16_t port() const { return listener_.port(); }
    // Commands received so far, without their line feed and zero byte.
    std::vector<std::string> commands() const
    {
        std::lock_guard<std::mutex> hold(mutex_);
        return commands_;
    }
    int connections() const { return connections_; }

    static std::string reply_to(std::size_t n) { return "+" + std::to_string(n) + "E+00VDC\n"; }

private:
    // Until stop_ is thrown: false then.
    bool readable(int socket) const
    {
        pollfd entries[2] = {{socket, POLLIN, 0}, {stop_.descriptor(), POLLIN, 0}};
        while (!stop_.cancelled())
            if (::poll(entries, 2, -1) > 0 && entries[0].revents != 0)
                return !stop_.cancelled();
        return false;
    }

    bool pause() const { return stop_.sleep_until(std::chrono::steady_clock::now() + pause_); }

    static bool send_text(int connection, const std::string& text)
    {
        return ::send(connection, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }

    void accept_all()
    {
        while (readable(listener_.descriptor())) {
            const int connection = listener_.accept();
            if (connection < 0)
                continue;
            ++connections_;
            std::lock_guard<std::mutex> hold(mutex_);
            servers_.emplace_back([this, connection] {
                serve(connection);
                ::close(connection);
            });
        }
    }

    void serve(int connection)
    {
        std::string pending;
        char chunk[256];
        while (readable(connection)) {
            const ssize_t count = ::recv(connection, chunk, sizeof chunk, 0);
            if (count <= 0)
                return;
            for (const char byte : std::string(chunk, static_cast<std::size_t>(count))) {
                if (byte == '\n') {
                    if (!answer(connection, pending))
                        return;
                    pending.clear();
                } else if (byte != '\0') {
                    pending += byte;
                }
            }
        }
    }

    // false once the connection is done with.
    bool answer(int connection, const std::string& command)
    {
        std::size_t n = 0;
        {
            std::lock_guard<std::mutex> hold(mutex_);
            commands_.push_back(command);
            n = commands_.size();
        }
        const std::string reply = reply_to(n);
        if (n > 1)
            return send_text(connection, reply);
        switch (manner_) {
        case Manner::trickling:
            for (const char byte : reply)
                if (!pause() || !send_text(connection, std::string(1, byte)))
                    return false;
            return true;
        case Manner::late:
            return pause() && send_text(connection, reply);
        case Manner::silent:
            return true;
        case Manner::repeating:
            return send_text(connection, reply + reply);
        case Manner::closing:
            pause();
            return false;
        }
        return false;
    }

    const Manner manner_;
    const std::chrono::milliseconds pause_;
    chip_tools::Cancellation stop_;
    LoopbackListener listener_{8};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> commands_;
    std::vector<std::thread> servers_;
    // Last: it starts serving once everything above is in place.
    std::thread acceptor_;
};

#pragma once

#include <korvan/sim/ScpiServer.hpp>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvan::sim {

// The sockets, the server thread and the records of one simulated instrument.
struct ScpiServer::State {
    static constexpr unsigned DEFAULT_PIECE_PAUSE_MS = 50;

    struct Client {
        int fd_;
        std::unique_ptr<Session> session_;
        std::string pending_; // text of the command not yet ended by its line feed
        // The line under way ran past MAX_LINE_BYTES: its rest is dropped.
        bool overrun_ = false;
    };

    ~State();

    void start(ScpiServer& server, const ListenAddress& where);
    void stop();
    void request_fault(ServerFault fault);
    void record_error(const std::string& text);
    void record_command(const std::string& command);
    void log(const std::string& line);

    // On the server thread.
    void serve(ScpiServer& server);
    void apply_requests();
    // False when nobody was waiting.
    bool accept_client();
    // False when the client is gone or must be dropped.
    bool serve_client(ScpiServer& server, Client& client);
    // False when the client must be dropped.
    bool take_byte(ScpiServer& server, Client& client, char byte);
    bool deliver(int fd, const std::string& reply);
    // False when stop() cut the pause short.
    bool pause(std::chrono::milliseconds length);
    void wake();
    void drain_wake();
    void close_client(int fd);

    mutable std::mutex records_mutex_;
    std::vector<std::string> commands_;
    std::vector<std::string> errors_;
    std::string received_;
    int connections_ = 0;
    int open_connections_ = 0;
    bool recording_ = false;
    Log log_;

    // set_fault() hands its request to the server thread and waits until it is applied, so a
    // test that asks for refuse finds the listener already closed.
    std::mutex control_mutex_;
    std::condition_variable applied_changed_;
    ServerFault fault_ = ServerFault::none;
    unsigned long requested_ = 0;
    unsigned long applied_ = 0;
    bool running_ = false;

    std::atomic<ServerFault> active_fault_{ServerFault::none};
    std::atomic<unsigned> piece_pause_ms_{DEFAULT_PIECE_PAUSE_MS};
    std::atomic<bool> stopping_{false};

    std::mutex stop_mutex_;
    std::thread thread_;
    ScpiServer* server_ = nullptr;
    std::string address_;
    std::uint16_t port_ = 0;
    // Owned by the server thread while it runs.
    int listener_ = -1;
    int wake_read_ = -1;
    int wake_write_ = -1;
    std::vector<Client> clients_;
};

} // namespace korvan::sim

#pragma once

#include <korvan/sim/ScpiServer.hpp>

#include <chip_tools/scpi/TcpServer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvan::sim {

// The TCP server, the faults and the records of one simulated instrument.
struct ScpiServer::State {
    static constexpr unsigned DEFAULT_PIECE_PAUSE_MS = 50;

    class RecordedConnection;

    void start(ScpiServer& server, const ListenAddress& where);
    void stop();
    void request_fault(ServerFault fault);
    void set_idle_timeout(std::chrono::milliseconds timeout);
    void record_error(const std::string& text);
    void record_command(const std::string& command);
    void record_bytes(std::string_view bytes);
    void connection_closed();
    void log(const std::string& line);

    mutable std::mutex records_mutex_;
    std::vector<std::string> commands_;
    std::vector<std::string> errors_;
    std::string received_;
    int connections_ = 0;
    int open_connections_ = 0;
    bool recording_ = false;
    Log log_;

    std::atomic<ServerFault> fault_{ServerFault::none};
    std::atomic<unsigned> piece_pause_ms_{DEFAULT_PIECE_PAUSE_MS};
    std::atomic<std::chrono::milliseconds::rep> call_delay_ms_{0};

    // set_fault() and stop(), one at a time: refuse takes the listener away before it returns.
    std::mutex control_mutex_;
    bool stopped_ = false;
    chip_tools::scpi::ServerLimits limits_;
    std::unique_ptr<chip_tools::scpi::TcpServer> server_;
    std::string address_;
    std::uint16_t port_ = 0;
};

} // namespace korvan::sim

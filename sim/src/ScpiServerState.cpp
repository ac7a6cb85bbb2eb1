#include "ScpiServerState.hpp"

#include "RecordedConnection.hpp"

#include <stdexcept>

namespace korvan::sim {

void ScpiServer::State::start(ScpiServer& server, const ListenAddress& where)
{
    std::lock_guard<std::mutex> control(control_mutex_);
    address_ = where.address;
    server_ = std::make_unique<chip_tools::scpi::TcpServer>(
        [this, &server](const std::string&) {
            {
                std::lock_guard<std::mutex> lock(records_mutex_);
                ++connections_;
                ++open_connections_;
            }
            return std::make_unique<RecordedConnection>(*this, server.open_connection());
        },
        [this](const std::string& line) { log(line); }, nullptr, limits_);
    if (const std::string why = server_->start(address_, where.port); !why.empty())
        throw std::runtime_error(why);
    port_ = server_->port();
}

void ScpiServer::State::stop()
{
    std::lock_guard<std::mutex> control(control_mutex_);
    stopped_ = true;
    if (server_)
        server_->stop();
}

void ScpiServer::State::request_fault(ServerFault fault)
{
    std::lock_guard<std::mutex> control(control_mutex_);
    fault_ = fault;
    if (stopped_ || !server_)
        return;
    if (fault == ServerFault::refuse) {
        server_->stop_listening();
    } else if (const std::string why = server_->listen_again(); !why.empty()) {
        record_error("cannot listen again: " + why);
    }
}

void ScpiServer::State::set_idle_timeout(std::chrono::milliseconds timeout)
{
    std::lock_guard<std::mutex> control(control_mutex_);
    limits_.idle_timeout = timeout;
    if (server_)
        server_->set_idle_timeout(timeout);
}

void ScpiServer::State::connection_closed()
{
    std::lock_guard<std::mutex> lock(records_mutex_);
    --open_connections_;
}

void ScpiServer::State::record_error(const std::string& text)
{
    {
        std::lock_guard<std::mutex> lock(records_mutex_);
        if (recording_)
            errors_.push_back(text);
    }
    log("rejected " + text);
}

void ScpiServer::State::record_command(const std::string& command)
{
    {
        std::lock_guard<std::mutex> lock(records_mutex_);
        if (recording_)
            commands_.push_back(command);
    }
    log("received \"" + command + "\"");
}

void ScpiServer::State::record_bytes(std::string_view bytes)
{
    std::lock_guard<std::mutex> lock(records_mutex_);
    if (recording_)
        received_.append(bytes.data(), bytes.size());
}

void ScpiServer::State::log(const std::string& line)
{
    Log sink;
    {
        std::lock_guard<std::mutex> lock(records_mutex_);
        if (!log_)
            return;
        sink = log_;
    }
    sink(line);
}

} // namespace korvan::sim

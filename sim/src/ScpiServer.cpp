#include <korvan/sim/ScpiServer.hpp>

#include "ScpiServerState.hpp"

#include <functional>
#include <utility>

namespace korvan::sim {

namespace {

namespace scpi = chip_tools::scpi;

// Each line one call, answered as a whole.
class LineAnswers final : public scpi::Connection {
public:
    using Answer = std::function<std::optional<std::string>(const std::string& line)>;
    using Overlong = std::function<void(const std::string& start)>;

    LineAnswers(Answer answer, Overlong overlong)
        : answer_(std::move(answer)), overlong_(std::move(overlong))
    {
    }

    void start_line(std::string line) override
    {
        line_ = std::move(line);
        pending_ = true;
    }
    bool calls_left() const override { return pending_; }
    void run_call(scpi::ReplyChannel& channel) override
    {
        pending_ = false;
        if (const std::optional<std::string> reply = answer_(line_))
            channel.send(*reply);
    }
    void overlong(const std::string& start) override { overlong_(start); }

private:
    const Answer answer_;
    const Overlong overlong_;
    std::string line_;
    bool pending_ = false;
};

} // namespace

ScpiServer::ScpiServer() : state_(std::make_unique<State>()) {}

ScpiServer::~ScpiServer() { stop(); }

void ScpiServer::start(const ListenAddress& where) { state_->start(*this, where); }

const std::string& ScpiServer::address() const { return state_->address_; }

std::uint16_t ScpiServer::port() const { return state_->port_; }

void ScpiServer::stop() { state_->stop(); }

void ScpiServer::set_fault(ServerFault fault) { state_->request_fault(fault); }

void ScpiServer::set_piece_pause_ms(unsigned pause_ms) { state_->piece_pause_ms_ = pause_ms; }

void ScpiServer::set_call_delay(std::chrono::milliseconds delay)
{
    state_->call_delay_ms_ = delay.count();
}

void ScpiServer::set_idle_timeout(std::chrono::milliseconds timeout)
{
    state_->set_idle_timeout(timeout);
}

std::vector<std::string> ScpiServer::commands() const
{
    std::lock_guard<std::mutex> lock(state_->records_mutex_);
    return state_->commands_;
}

std::string ScpiServer::received_bytes() const
{
    std::lock_guard<std::mutex> lock(state_->records_mutex_);
    return state_->received_;
}

std::vector<std::string> ScpiServer::errors() const
{
    std::lock_guard<std::mutex> lock(state_->records_mutex_);
    return state_->errors_;
}

int ScpiServer::connections() const
{
    std::lock_guard<std::mutex> lock(state_->records_mutex_);
    return state_->connections_;
}

int ScpiServer::open_connections() const
{
    std::lock_guard<std::mutex> lock(state_->records_mutex_);
    return state_->open_connections_;
}

void ScpiServer::clear_records()
{
    std::lock_guard<std::mutex> lock(state_->records_mutex_);
    state_->commands_.clear();
    state_->errors_.clear();
    state_->received_.clear();
    state_->connections_ = 0;
}

void ScpiServer::set_recording(bool on)
{
    std::lock_guard<std::mutex> lock(state_->records_mutex_);
    state_->recording_ = on;
}

void ScpiServer::set_log(Log log)
{
    std::lock_guard<std::mutex> lock(state_->records_mutex_);
    state_->log_ = std::move(log);
}

std::optional<std::string> ScpiServer::answer(const std::string& command)
{
    reject(command, "unknown command");
    return std::nullopt;
}

std::unique_ptr<scpi::Connection> ScpiServer::open_connection()
{
    return std::make_unique<LineAnswers>(
        [this](const std::string& line) { return answer(line); },
        [this](const std::string& start) {
            reject(start, "longer than " + std::to_string(MAX_LINE_BYTES) + " bytes");
        });
}

void ScpiServer::reject(const std::string& command, const std::string& why)
{
    state_->record_error("\"" + command + "\": " + why);
}

} // namespace korvan::sim

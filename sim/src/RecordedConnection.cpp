#include "RecordedConnection.hpp"

#include "FaultyReplies.hpp"

#include <utility>

namespace korvan::sim {

ScpiServer::State::RecordedConnection::RecordedConnection(
    State& state, std::unique_ptr<chip_tools::scpi::Connection> instrument)
    : state_(state), instrument_(std::move(instrument))
{
}

ScpiServer::State::RecordedConnection::~RecordedConnection() { state_.connection_closed(); }

void ScpiServer::State::RecordedConnection::received(std::string_view bytes)
{
    state_.record_bytes(bytes);
    instrument_->received(bytes);
}

void ScpiServer::State::RecordedConnection::start_line(std::string line)
{
    state_.record_command(line);
    instrument_->start_line(std::move(line));
}

bool ScpiServer::State::RecordedConnection::calls_left() const { return instrument_->calls_left(); }

void ScpiServer::State::RecordedConnection::run_call(chip_tools::scpi::ReplyChannel& channel)
{
    const std::chrono::milliseconds delay(state_.call_delay_ms_.load());
    if (delay.count() > 0 && !channel.pause(delay))
        return;
    FaultyReplies faulty(channel, state_.fault_.load(),
                         std::chrono::milliseconds(state_.piece_pause_ms_.load()));
    instrument_->run_call(faulty);
}

void ScpiServer::State::RecordedConnection::overlong(const std::string& start)
{
    instrument_->overlong(start);
}

} // namespace korvan::sim

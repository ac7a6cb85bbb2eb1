#pragma once

#include "ScpiServerState.hpp"

#include <chip_tools/scpi/Connection.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace korvan::sim {

// An instrument's connection as its server keeps it: what arrives is recorded, each call
// takes the call delay and its replies go out with the fault of the moment.
class ScpiServer::State::RecordedConnection final : public chip_tools::scpi::Connection {
public:
    RecordedConnection(State& state, std::unique_ptr<chip_tools::scpi::Connection> instrument);
    ~RecordedConnection() override;

    RecordedConnection(const RecordedConnection&) = delete;
    RecordedConnection& operator=(const RecordedConnection&) = delete;

    void received(std::string_view bytes) override;
    void start_line(std::string line) override;
    bool calls_left() const override;
    void run_call(chip_tools::scpi::ReplyChannel& channel) override;
    void overlong(const std::string& start) override;

private:
    State& state_;
    const std::unique_ptr<chip_tools::scpi::Connection> instrument_;
};

} // namespace korvan::sim

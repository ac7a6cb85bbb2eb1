#pragma once

#include <korvan/sim/ScpiServer.hpp>

#include <chip_tools/scpi/Connection.hpp>

#include <chrono>
#include <string_view>

namespace korvan::sim {

// The way back to a client as a faulty instrument sends on it: each reply as fault has it.
class FaultyReplies final : public chip_tools::scpi::ReplyChannel {
public:
    FaultyReplies(chip_tools::scpi::ReplyChannel& channel, ServerFault fault,
                  std::chrono::milliseconds piece_pause);

    void send(std::string_view bytes) override;
    bool pause(std::chrono::milliseconds length) override;
    void hang_up() override;

private:
    chip_tools::scpi::ReplyChannel& channel_;
    const ServerFault fault_;
    const std::chrono::milliseconds piece_pause_;
};

} // namespace korvan::sim

#pragma once

#include <korvan/sim/SimulatedChip.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvan::sim {

// The evaluation board's firmware once it runs on the 8051: commands arrive on endpoint 0x01,
// the suspend byte on 0x02, replies leave on 0x81 (the memory error list on 0x82). It is
// strict: every command must have its exact length and its reply must be read before the next
// command, otherwise the breach is noted and the command dropped.
class BoardFirmware {
public:
    static constexpr unsigned char COMMAND_ENDPOINT = 0x01;
    static constexpr unsigned char SUSPEND_ENDPOINT = 0x02;
    static constexpr unsigned char REPLY_ENDPOINT = 0x81;
    static constexpr unsigned char LIST_ENDPOINT = 0x82;

    BoardFirmware(SimulatedChip& chip, std::vector<std::string>& violations);

    // The 8051 starts (again): whatever was in flight is lost. The pins live on the chip and
    // keep their levels.
    void restart();
    // Bytes that reached an OUT endpoint.
    void receive(unsigned char endpoint, const unsigned char* data, std::size_t length);
    // A read of up to length bytes on an IN endpoint, as a libusb result. short_by_one hands
    // over one byte less than the reply, which is consumed all the same.
    int send(unsigned char endpoint, unsigned char* data, std::size_t length, int* transferred,
             bool short_by_one);

    // Set-up from the tests; these survive restarts, as the board's own condition would.
    void override_next_reply(std::vector<std::uint8_t> bytes);
    void set_memory_errors(std::vector<std::uint8_t> bytes);
    void set_testmode(std::uint8_t mode);

    bool timer_running() const { return timer_running_; }
    bool func_test_running() const { return func_test_running_; }
    bool suspended() const { return suspended_; }

private:
    using Clock = std::chrono::steady_clock;

    struct Reply {
        std::uint8_t command;
        unsigned char endpoint;
        std::vector<std::uint8_t> bytes;
    };

    bool admit(const unsigned char* data, std::size_t length);
    void execute(const unsigned char* data);
    void reply(std::uint8_t command, std::vector<std::uint8_t> bytes);
    std::uint32_t timer_count() const;
    void note(std::string violation);

    SimulatedChip& chip_;
    std::vector<std::string>& violations_;

    std::optional<Reply> pending_;
    std::optional<std::vector<std::uint8_t>> override_;
    std::vector<std::uint8_t> memory_errors_;
    std::uint8_t testmode_ = 0;

    bool timer_running_ = false;
    Clock::time_point timer_start_;
    std::uint32_t timer_frozen_ms_ = 0;
    bool func_test_running_ = false;
    bool suspended_ = false;
};

} // namespace korvan::sim

#pragma once

#include <optional>

namespace korvan::controller {

// The evaluation board as the bench last found it, read without a word to the board: what the
// bench's health and the EZ-USB box need.
struct BoardSnapshot {
    // The USB link: false before connecting and once the board has gone.
    bool open = false;
    // Connects that have succeeded so far: a different count means the board came back.
    unsigned connections = 0;
    // What the board gave at its last connect, 0 before.
    unsigned char firmware_id = 0;
    // The levels the board last put on the chip's power-down and direct pins, whoever asked;
    // empty until a command for the pin went through.
    std::optional<bool> pwdn;
    std::optional<bool> direct;
};

} // namespace korvan::controller

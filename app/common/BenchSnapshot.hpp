#pragma once

#include <korvan/Stand.hpp>

namespace korvan::controller {

// The bench as the window shows it, read at one moment without a word to the board: what the
// status bar, the EZ-USB box and the bench's health need, so none of them reaches the bench.
struct BenchSnapshot {
    // The board's USB link: false before connecting and once the board has gone.
    bool board_open = false;
    // Connects that have succeeded so far: a different count means the board came back.
    unsigned connections = 0;
    // What the board gave at its last connect, 0 before.
    unsigned char firmware_id = 0;
    korvan::Stand::InstrumentState generator;
    korvan::Stand::InstrumentState multimeter;
};

} // namespace korvan::controller

#pragma once

#include "common/BoardSnapshot.hpp"

#include <korvan/Stand.hpp>

namespace korvan::controller {

// The bench as the window shows it, read at one moment without a word to the equipment: what
// the status bar and the EZ-USB box need, so neither reaches the bench itself.
struct BenchSnapshot {
    BoardSnapshot board;
    korvan::Stand::InstrumentState generator;
    korvan::Stand::InstrumentState multimeter;
};

} // namespace korvan::controller

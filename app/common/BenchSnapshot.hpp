#pragma once

#include "common/BoardSnapshot.hpp"

#include <korvan/Stand.hpp>

namespace korvan::controller {

// The bench as the status bar shows it, read at one moment without a word to the equipment, so
// the bar never reaches the bench itself.
struct BenchSnapshot {
    BoardSnapshot board;
    korvan::Stand::InstrumentState generator;
    korvan::Stand::InstrumentState multimeter;
};

} // namespace korvan::controller

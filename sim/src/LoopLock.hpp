#pragma once

#include <korvan/PlanLimits.hpp>

#include <cstdint>

namespace korvan::sim {

// What the chip's loop runs with: its reference and the dividers its registers hold.
struct LoopSetting {
    std::uint64_t reference_microhertz = 0;
    std::uint32_t r = 0;
    std::uint32_t n_int = 0;
    std::uint32_t frac = 0;
    std::uint32_t mod = 0; // 0: an integer N, FRAC ignored
    unsigned pre = 0;
};

// Whether the loop locks on setting within limits, decided in integers: Fref in microhertz
// against limits in hertz, each side scaled by the other's denominator.
bool loop_locks(const chip::PlanLimits& limits, const LoopSetting& setting);

// Fvco in MHz, for readings; 0 when R is 0.
double vco_mhz(const LoopSetting& setting);

} // namespace korvan::sim

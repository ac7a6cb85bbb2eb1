#include "LoopLock.hpp"

#include <korvan/sim/SimulatedChip.hpp>

#include <optional>

namespace korvan::sim {

namespace {

// Fref below 2^64 uHz times INT x MOD + FRAC below 2^41 stays below 2^105; a limit below 2^60 Hz
// (the configuration's bound) times 10^6, R and MOD, each below 2^20, below 2^120.
using Wide = unsigned __int128;

// Fvco as a fraction of microhertz: numerator / denominator.
struct Fraction {
    Wide numerator;
    Wide denominator;
};

Fraction fvco_microhertz(const LoopSetting& setting)
{
    const Wide mod = setting.mod == 0 ? 1 : setting.mod;
    const Wide frac = setting.mod == 0 ? 0 : setting.frac;
    return {Wide{setting.reference_microhertz} * (Wide{setting.n_int} * mod + frac),
            Wide{setting.r} * mod};
}

bool above(const Fraction& microhertz, std::uint64_t hz)
{
    return microhertz.numerator >
           Wide{hz} * SimulatedChip::MICROHERTZ_PER_HZ * microhertz.denominator;
}

bool below(const Fraction& microhertz, std::uint64_t hz)
{
    return microhertz.numerator <
           Wide{hz} * SimulatedChip::MICROHERTZ_PER_HZ * microhertz.denominator;
}

template <class Map> std::optional<typename Map::mapped_type> entry(const Map& map, unsigned pre)
{
    const auto found = map.find(pre);
    if (found == map.end())
        return std::nullopt;
    return found->second;
}

} // namespace

bool loop_locks(const chip::PlanLimits& limits, const LoopSetting& setting)
{
    if (setting.reference_microhertz == 0 || setting.r == 0 || setting.n_int == 0)
        return false;
    // The modulator's fraction must stay below 1.
    if (setting.mod != 0 && setting.frac >= setting.mod)
        return false;
    const Fraction pfd{setting.reference_microhertz, setting.r};
    if (limits.pfd_max_hz && above(pfd, *limits.pfd_max_hz))
        return false;
    const auto min_int = entry(limits.min_int_by_pre, setting.pre);
    if (min_int && setting.n_int < *min_int)
        return false;
    const Fraction fvco = fvco_microhertz(setting);
    const auto prescaler_max_hz = entry(limits.max_hz_by_pre, setting.pre);
    if (prescaler_max_hz && above(fvco, *prescaler_max_hz))
        return false;
    if (limits.vco_min_hz && below(fvco, *limits.vco_min_hz))
        return false;
    return !(limits.vco_max_hz && above(fvco, *limits.vco_max_hz));
}

double vco_mhz(const LoopSetting& setting)
{
    if (setting.r == 0)
        return 0.0;
    constexpr double MICROHERTZ_PER_MHZ = 1e12;
    const Fraction fvco = fvco_microhertz(setting);
    return static_cast<double>(fvco.numerator) / static_cast<double>(fvco.denominator) /
           MICROHERTZ_PER_MHZ;
}

} // namespace korvan::sim

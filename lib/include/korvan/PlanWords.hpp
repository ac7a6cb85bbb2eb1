#pragma once

#include <korvan/KorvanChip.hpp>

#include <cstddef>
#include <cstdint>
#include <iterator>

namespace korvan {

struct Plan;

// The data words of the nine registers a frequency plan programs.
struct PlanWords {
    std::uint32_t ref = 0;
    std::uint32_t cint = 0;
    std::uint32_t cmod = 0;
    std::uint32_t frac = 0;
    std::uint32_t ctr1 = 0;
    std::uint32_t ctr2 = 0;
    std::uint32_t ctr3 = 0;
    std::uint32_t prw = 0;
    std::uint32_t pra = 0;
};

// One word of a plan and the register it goes to.
struct PlanSlot {
    chip::Register chip::Chip::*reg;
    std::uint32_t PlanWords::*word;
};

// The order a plan's words go out in.
inline constexpr PlanSlot PLAN_ORDER[] = {
    {&chip::Chip::ref, &PlanWords::ref},   {&chip::Chip::cint, &PlanWords::cint},
    {&chip::Chip::cmod, &PlanWords::cmod}, {&chip::Chip::frac, &PlanWords::frac},
    {&chip::Chip::ctr1, &PlanWords::ctr1}, {&chip::Chip::ctr2, &PlanWords::ctr2},
    {&chip::Chip::ctr3, &PlanWords::ctr3}, {&chip::Chip::prw, &PlanWords::prw},
    {&chip::Chip::pra, &PlanWords::pra},
};
inline constexpr std::size_t PLAN_WORD_COUNT = std::size(PLAN_ORDER);

// The nine words that program plan with its R: R into REF's R field, INT, FRAC and MOD into
// theirs and the plan's PRE into CTR1's PRE field, every other bit of current kept. A field
// the map lacks leaves its word as it is.
PlanWords plan_words(const chip::Chip& map, const Plan& plan, std::uint32_t r,
                     const PlanWords& current);

} // namespace korvan

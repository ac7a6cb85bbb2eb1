#pragma once

#include "support/SimulatedStand.hpp"

#include <korvan/FrequencyInput.hpp>
#include <korvan/FrequencyPlanner.hpp>
#include <korvan/PlanWords.hpp>
#include <korvan/Stand.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

// The library's plan for these inputs on the bench's limits and map, as decimal texts (the
// step in Hz, empty for "best"): what every face that plans must program.
inline korvan::Plan library_plan(const std::string& fref_mhz, std::uint32_t r, int pre,
                                 const std::string& fvco_mhz, const std::string& step_hz)
{
    korvan::Stand& stand = SimulatedStand::stand();
    const korvan::FrequencyPlanner planner(stand.plan_limits, stand.registers_);
    korvan::PlanInput input;
    input.r = r;
    input.pre = pre;
    korvan::ExactHz fvco;
    korvan::ExactHz step;
    EXPECT_EQ(korvan::parse_frequency(fref_mhz, korvan::HzUnit::mhz, input.fref), 0);
    EXPECT_EQ(korvan::parse_frequency(fvco_mhz, korvan::HzUnit::mhz, fvco), 0);
    if (!step_hz.empty()) {
        EXPECT_EQ(korvan::parse_frequency(step_hz, korvan::HzUnit::hz, step), 0);
    }
    const korvan::PlanResult result =
        step_hz.empty() ? planner.solve_best(input, fvco) : planner.solve_step(input, fvco, step);
    EXPECT_TRUE(result.plan) << ::testing::PrintToString(result.problems);
    return result.plan.value_or(korvan::Plan{});
}

// The nine words that program plan over current, in the order they go out.
inline std::vector<SimulatedStand::Word> plan_words_of(const korvan::Plan& plan, std::uint32_t r,
                                                       const korvan::PlanWords& current = {})
{
    const korvan::chip::Chip& map = SimulatedStand::stand().registers_;
    const korvan::PlanWords words = korvan::plan_words(map, plan, r, current);
    std::vector<SimulatedStand::Word> out;
    for (const korvan::PlanSlot& slot : korvan::PLAN_ORDER)
        out.push_back({(map.*slot.reg).command(), words.*slot.word});
    return out;
}

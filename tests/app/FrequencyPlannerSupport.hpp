#pragma once

// What the frequency planner's tests share: the bounds of a chip like the board's and a check
// that a list of problems says exactly what is expected.
#include "planning/FrequencyPlanner.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace planner_test {

constexpr std::uint64_t MHZ = 1'000'000;
constexpr std::uint32_t FIELD_20_BITS = (1u << 20) - 1;

// A chip like the one on the board: PRE 0 and 1 have a minimum INT, PRE 2 has none.
inline korvan::PlanBounds chip_bounds(std::uint32_t mod_max = 4095)
{
    korvan::PlanBounds bounds;
    bounds.vco_min_hz = 2200 * MHZ;
    bounds.vco_max_hz = 4400 * MHZ;
    bounds.pfd_max_hz = 100 * MHZ;
    bounds.min_int_by_pre = {23, 75, std::nullopt};
    bounds.int_max = 65535;
    bounds.mod_max = mod_max;
    return bounds;
}

// No frequency limits, so the arithmetic can be driven to the ends of its ranges.
inline korvan::PlanBounds unlimited_bounds(std::uint32_t field_max)
{
    korvan::PlanBounds bounds;
    bounds.int_max = field_max;
    bounds.mod_max = field_max;
    return bounds;
}

inline void expect_problems(const std::vector<std::string>& problems,
                            const std::vector<std::string>& fragments)
{
    std::string all;
    for (const auto& problem : problems)
        all += "\n  " + problem;
    EXPECT_EQ(problems.size(), fragments.size()) << "problems:" << all;
    for (const auto& fragment : fragments) {
        const bool found = std::any_of(problems.begin(), problems.end(), [&](const auto& problem) {
            return problem.find(fragment) != std::string::npos;
        });
        EXPECT_TRUE(found) << "no problem says \"" << fragment << "\"; problems:" << all;
    }
}

} // namespace planner_test

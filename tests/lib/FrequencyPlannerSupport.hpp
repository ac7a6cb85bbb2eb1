#pragma once

// What the frequency planner's tests share: a register map and limits like the board's, and a
// check that a list of problems says exactly what is expected.
#include <korvan/FrequencyPlanner.hpp>
#include <korvan/KorvanChip.hpp>
#include <korvan/PlanLimits.hpp>

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace planner_test {

constexpr std::uint64_t MHZ = 1'000'000;
constexpr unsigned WORD_BITS = 20;
constexpr std::uint32_t FIELD_20_BITS = (1u << WORD_BITS) - 1;

// A map with R, INT, FRAC and MOD fields of the widths given (FRAC as wide as MOD), a 3-bit
// PRE in ctr1, and one field in every other register.
inline std::unique_ptr<korvan::chip::Chip> chip_map(unsigned int_bits, unsigned mod_bits,
                                                    unsigned r_bits = WORD_BITS)
{
    boost::property_tree::ptree registers;
    registers.put("<xmlattr>.capacity", WORD_BITS);
    auto map = std::make_unique<korvan::chip::Chip>();
    for (std::size_t command = 0; command < map->registers.size(); ++command) {
        const std::string name = map->registers[command]->name();
        std::vector<std::pair<std::string, unsigned>> fields = {{"WORD", 1}};
        if (name == "ref")
            fields = {{"R", r_bits}};
        else if (name == "int")
            fields = {{"INT", int_bits}};
        else if (name == "frac")
            fields = {{"FRAC", mod_bits}};
        else if (name == "mod")
            fields = {{"MOD", mod_bits}};
        else if (name == "ctr1")
            fields = {{"LOW", 3}, {"PRE", 3}};
        boost::property_tree::ptree element;
        element.put("<xmlattr>.command", command);
        for (const auto& [field, width] : fields) {
            boost::property_tree::ptree child;
            child.put("<xmlattr>.name", field);
            child.put("<xmlattr>.length", width);
            element.add_child("fields.field", child);
        }
        registers.add_child(name, element);
    }
    EXPECT_EQ(map->load(registers), chip_tools::errcode::success);
    return map;
}

// Limits like the chip on the board: PRE 0 and 1 have a minimum INT, no other PRE is described.
inline korvan::chip::PlanLimits chip_limits()
{
    korvan::chip::PlanLimits limits;
    limits.vco_min_hz = 2200 * MHZ;
    limits.vco_max_hz = 4400 * MHZ;
    limits.pfd_max_hz = 100 * MHZ;
    limits.min_int_by_pre = {{0, 23}, {1, 75}};
    return limits;
}

// The limits of the shipped configuration: 4/5 takes up to 2000 MHz from INT 23, 8/9 up to
// 4000 MHz from INT 75, 16/17 counts from INT 240.
inline korvan::chip::PlanLimits shipped_limits()
{
    korvan::chip::PlanLimits limits;
    limits.vco_min_hz = 2000 * MHZ;
    limits.vco_max_hz = 4000 * MHZ;
    limits.pfd_max_hz = 100 * MHZ;
    limits.min_int_by_pre = {{0, 23}, {1, 75}, {2, 240}};
    limits.max_hz_by_pre = {{0, 2000 * MHZ}, {1, 4000 * MHZ}};
    return limits;
}

// The board's chip with a 16-bit INT and a MOD field of mod_bits.
inline korvan::FrequencyPlanner chip_planner(unsigned mod_bits = 12)
{
    return korvan::FrequencyPlanner(chip_limits(), *chip_map(16, mod_bits));
}

// No frequency limits and every field 20 bits wide, so the arithmetic can be driven to the
// ends of its ranges.
inline korvan::FrequencyPlanner unlimited_planner()
{
    return korvan::FrequencyPlanner({}, *chip_map(WORD_BITS, WORD_BITS));
}

// For the tests' own exact arithmetic, apart from the planner's.
inline korvan::ExactHz::Wide gcd(korvan::ExactHz::Wide a, korvan::ExactHz::Wide b)
{
    while (b != 0) {
        a %= b;
        std::swap(a, b);
    }
    return a;
}

inline korvan::ExactHz hz(std::uint64_t value) { return {value, 1}; }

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

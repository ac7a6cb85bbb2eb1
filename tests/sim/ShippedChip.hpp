#pragma once

#include <korvan/sim/SimulatedChip.hpp>

#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace korvan::sim::testing {

constexpr std::uint64_t MICROHERTZ_PER_MHZ = 1'000'000'000'000;
// CTR1 with PRE 3 (bits 3-5), a prescaler the shipped limits leave free, and OSEL 3 (bits 9-13):
// OUT shows the lock detector.
constexpr std::uint32_t LOCK_CTR1 = (3 << 9) | (3 << 3);

inline boost::property_tree::ptree shipped_config()
{
    boost::property_tree::ptree config;
    boost::property_tree::read_xml(std::string(KORVAN_CONFIG_DIR) + "/Stand.xml", config);
    return config;
}

// The chip locking by the limits and the register map the bench ships with.
inline void configure_shipped(SimulatedChip& chip)
{
    ASSERT_EQ(chip.configure(shipped_config()), chip_tools::errcode::success);
}

// 100 MHz / 1 x 30 = 3000 MHz, a plan the shipped limits allow, with its reference.
inline void program_3000_mhz(SimulatedChip& chip, std::uint32_t ctr1 = LOCK_CTR1)
{
    chip.set_reference(100 * MICROHERTZ_PER_MHZ);
    chip.set_register_value(0, 1);
    chip.set_register_value(2, 30);
    chip.set_register_value(4, 0);
    chip.set_register_value(6, 0);
    chip.set_register_value(8, ctr1);
}

} // namespace korvan::sim::testing

#include "ShippedChip.hpp"

#include <korvan/sim/SimulatedChip.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

using korvan::sim::SimulatedChip;
using namespace korvan::sim::testing;

constexpr unsigned REAL_REGISTERS[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14};

std::uint32_t word(unsigned command, std::uint32_t data) { return (command << 20) | data; }

// The bench's read: select with command 14, then shift the content out with command 11.
std::uint32_t read_back(SimulatedChip& chip, unsigned command)
{
    chip.transfer(word(14, command));
    return chip.transfer(word(11, 0));
}

TEST(SimulatedChip, EveryRegisterReadsBackThroughSelectAndShift)
{
    SimulatedChip chip;
    for (unsigned command : REAL_REGISTERS)
        if (command != 14)
            chip.transfer(word(command, 0x10000 + command * 0x111));
    for (unsigned command : REAL_REGISTERS) {
        if (command == 14)
            continue;
        SCOPED_TRACE(command);
        EXPECT_EQ(read_back(chip, command), 0x10000 + command * 0x111);
        EXPECT_EQ(chip.register_value(command), 0x10000 + command * 0x111);
    }
    // Register 14 holds the last selection, so reading it shows its own code.
    EXPECT_EQ(read_back(chip, 14), 14u);
}

TEST(SimulatedChip, TransferReturnsTheOutputFromBeforeTheWord)
{
    SimulatedChip chip;
    EXPECT_EQ(chip.transfer(word(3, 0x12345)), 0u);
    // The same write sent twice answers with what was written.
    EXPECT_EQ(chip.transfer(word(3, 0x12345)), 0x12345u);
    EXPECT_EQ(chip.transfer(word(5, 0x00777)), 0x12345u);
    // A shift leaves the output in place; the selection writes nothing else.
    EXPECT_EQ(chip.transfer(word(11, 0xFFFFF)), 0x00777u);
    EXPECT_EQ(chip.transfer(word(11, 0)), 0x00777u);
    EXPECT_EQ(chip.register_value(3), 0x12345u);
    EXPECT_EQ(chip.register_value(5), 0x00777u);
}

TEST(SimulatedChip, CodesWithoutRegistersStoreNothing)
{
    SimulatedChip chip;
    chip.transfer(word(2, 0x00042));
    for (unsigned command : {11u, 13u, 15u}) {
        SCOPED_TRACE(command);
        EXPECT_EQ(chip.transfer(word(command, 0xABCDE)), 0x42u);
        EXPECT_EQ(chip.register_value(command), 0u);
        chip.set_register_value(command, 0x1234);
        EXPECT_EQ(chip.register_value(command), 0u);
        EXPECT_EQ(read_back(chip, command), 0u);
        chip.transfer(word(2, 0x00042));
    }
}

TEST(SimulatedChip, DataIsTwentyBitsAndBitsAboveTheWordAreIgnored)
{
    SimulatedChip chip;
    chip.transfer(0xFF2ABCDEu); // bits 31-24 are not part of the SPI word
    EXPECT_EQ(chip.register_value(2), 0xABCDEu);
    EXPECT_EQ(read_back(chip, 2), 0xABCDEu);
    chip.set_register_value(4, 0xFFFFFFFF);
    EXPECT_EQ(chip.register_value(4), 0xFFFFFu);
}

// The other bits of CTR1 set to catch a wrong mask.
constexpr std::uint32_t CTR1_OTHER_BITS = 0x1C1C7;
constexpr std::uint32_t PRE_FREE = 3 << 3;

TEST(SimulatedChip, OutShowsTheLockUnlessOselTiesItLowOrThePinPowersDown)
{
    struct Case {
        const char* name;
        std::uint32_t osel;
        bool power_down;
        bool out;
    };
    const Case cases[] = {
        {"OSEL lock", 3, false, true},
        {"OSEL zero holds OUT low", 6, false, false},
        {"any other OSEL shows lock", 0, false, true},
        {"highest OSEL shows lock", 31, false, true},
        {"power-down holds OUT low", 3, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimulatedChip chip;
        configure_shipped(chip);
        program_3000_mhz(chip, (c.osel << 9) | CTR1_OTHER_BITS | PRE_FREE);
        chip.set_power_down(c.power_down);
        chip.set_direct(true); // the direct pin has no say over OUT
        EXPECT_DOUBLE_EQ(chip.vco_mhz(), 3000);
        EXPECT_TRUE(chip.locked());
        EXPECT_EQ(chip.out(), c.out);
    }
}

TEST(SimulatedChip, NeverLocksWithoutAReferenceOrAConfiguration)
{
    SimulatedChip unconfigured;
    program_3000_mhz(unconfigured);
    EXPECT_FALSE(unconfigured.locked());
    EXPECT_FALSE(unconfigured.out());

    SimulatedChip without_reference;
    configure_shipped(without_reference);
    program_3000_mhz(without_reference);
    ASSERT_TRUE(without_reference.locked());
    without_reference.set_reference(std::nullopt);
    EXPECT_FALSE(without_reference.locked());
    EXPECT_FALSE(without_reference.out());
    EXPECT_EQ(without_reference.vco_mhz(), 0.0);
}

// The prescaler is the PRE field wherever the register map puts it: here first in CTR1, so the
// bits that are PRE in the shipped map are RST and OFF.
TEST(SimulatedChip, ReadsThePrescalerWhereTheRegisterMapPutsIt)
{
    // 100 MHz / 1 x 20: INT 20 works only with a prescaler free of a smallest INT.
    constexpr std::uint32_t CTR1 = (3 << 9) | 3;
    const auto program_2000_mhz = [](SimulatedChip& chip) {
        program_3000_mhz(chip, CTR1);
        chip.set_register_value(2, 20);
    };
    SimulatedChip shipped;
    configure_shipped(shipped);
    program_2000_mhz(shipped);
    EXPECT_FALSE(shipped.locked()) << "PRE 0 needs INT 23 or more";

    boost::property_tree::ptree moved = shipped_config();
    auto& fields = moved.get_child("stand.Registers.ctr1.fields");
    for (auto field = fields.begin(); field != fields.end(); ++field) {
        if (field->second.get<std::string>("<xmlattr>.name") == "PRE") {
            const auto pre = *field;
            fields.erase(field);
            fields.push_front(pre);
            break;
        }
    }
    SimulatedChip remapped;
    ASSERT_EQ(remapped.configure(moved), chip_tools::errcode::success);
    program_2000_mhz(remapped);
    EXPECT_TRUE(remapped.locked()) << "PRE 3 has no smallest INT";
}

TEST(SimulatedChip, RefusesAConfigurationThatDoesNotReadAndKeepsWhatItHad)
{
    boost::property_tree::ptree bad_limits = shipped_config();
    bad_limits.put("stand.PllLimits.VcoMinMHz", "fast");
    boost::property_tree::ptree no_registers = shipped_config();
    no_registers.get_child("stand").erase("Registers");

    for (const auto* config : {&bad_limits, &no_registers}) {
        SimulatedChip chip;
        configure_shipped(chip);
        EXPECT_NE(chip.configure(*config), chip_tools::errcode::success);
        program_3000_mhz(chip);
        EXPECT_TRUE(chip.locked());
    }
}

// A map the bench takes but that names no PRE: the chip cannot tell its prescaler.
TEST(SimulatedChip, NeverLocksByAMapWithoutTheLoopsFields)
{
    boost::property_tree::ptree no_pre = shipped_config();
    for (auto& [tag, field] : no_pre.get_child("stand.Registers.ctr1.fields"))
        if (field.get<std::string>("<xmlattr>.name") == "PRE")
            field.put("<xmlattr>.name", "PRESCALER");
    SimulatedChip chip;
    configure_shipped(chip);
    EXPECT_EQ(chip.configure(no_pre), chip_tools::errcode::success);
    program_3000_mhz(chip);
    EXPECT_FALSE(chip.locked());
    EXPECT_FALSE(chip.out());
}

} // namespace

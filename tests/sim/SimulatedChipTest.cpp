#include <korvan/sim/SimulatedChip.hpp>

#include <gtest/gtest.h>

#include <cstdint>

namespace {

using korvan::sim::SimulatedChip;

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

struct LockCase {
    const char* name;
    std::uint32_t r, n_int, frac, mod;
    std::uint32_t osel;
    bool power_down;
    double reference_mhz;
    double vco_mhz;
    bool locked;
    bool out;
};

// OSEL sits in bits 9-13 of CTR1; the neighbouring bits are set to catch a wrong mask.
constexpr std::uint32_t CTR1_OTHER_BITS = 0x1C1FF;

const LockCase LOCK_CASES[] = {
    {"integer plan, OSEL lock", 1, 30, 0, 1, 3, false, 100, 3000, true, true},
    {"fractional plan", 2, 50, 1, 4, 3, false, 100, 2512.5, true, true},
    {"OSEL zero holds OUT low", 1, 30, 0, 1, 6, false, 100, 3000, true, false},
    {"any other OSEL shows lock", 1, 30, 0, 1, 0, false, 100, 3000, true, true},
    {"highest OSEL shows lock", 1, 30, 0, 1, 31, false, 100, 3000, true, true},
    {"power-down holds OUT low", 1, 30, 0, 1, 3, true, 100, 3000, true, false},
    {"R zero", 0, 30, 0, 1, 3, false, 100, 0, false, false},
    {"MOD zero is an integer N, FRAC ignored", 1, 30, 7, 0, 3, false, 100, 3000, true, true},
    {"integer N below range", 1, 19, 5, 0, 3, false, 100, 1900, false, false},
    {"INT zero, VCO in range", 1, 0, 30, 1, 3, false, 100, 3000, false, false},
    {"VCO below range", 1, 19, 0, 1, 3, false, 100, 1900, false, false},
    {"VCO at the low edge", 1, 20, 0, 1, 3, false, 100, 2000, true, true},
    {"VCO at the high edge", 1, 40, 0, 1, 3, false, 100, 4000, true, true},
    {"VCO above range", 1, 41, 0, 1, 3, false, 100, 4100, false, false},
    {"reference too low for the plan", 1, 30, 0, 1, 3, false, 50, 1500, false, false},
    {"reference raised into range", 1, 30, 0, 1, 3, false, 120, 3600, true, true},
};

TEST(SimulatedChip, LockAndOutFollowThePlanTheReferenceAndThePins)
{
    for (const LockCase& c : LOCK_CASES) {
        SCOPED_TRACE(c.name);
        SimulatedChip chip;
        chip.set_reference_mhz(c.reference_mhz);
        chip.transfer(word(0, c.r));
        chip.transfer(word(2, c.n_int));
        chip.transfer(word(4, c.frac));
        chip.transfer(word(6, c.mod));
        chip.transfer(word(8, (c.osel << 9) | CTR1_OTHER_BITS));
        chip.set_power_down(c.power_down);
        chip.set_direct(true); // the direct pin has no say over OUT
        EXPECT_DOUBLE_EQ(chip.vco_mhz(), c.vco_mhz);
        EXPECT_EQ(chip.locked(), c.locked);
        EXPECT_EQ(chip.out(), c.out);
    }
}

} // namespace

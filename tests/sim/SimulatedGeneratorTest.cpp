#include "support/ScpiClient.hpp"

#include <korvan/sim/SimulatedChip.hpp>
#include <korvan/sim/SimulatedGenerator.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using korvan::sim::SimulatedChip;
using korvan::sim::SimulatedGenerator;
using korvan::sim::testing::ScpiClient;
using Strings = std::vector<std::string>;

constexpr const char* IDENTITY = "Simulated,RF Generator,0,1.0\n";
// Frequencies in microhertz, as the chip takes its reference.
constexpr std::uint64_t HZ = 1'000'000;
constexpr std::uint64_t MHZ = 1'000'000 * HZ;
// A reference no command sets, so an untouched chip is visible.
constexpr std::uint64_t UNTOUCHED = 7 * MHZ;

// Setting commands are not answered; the identification query behind them shows they have
// all been handled.
void send_all(ScpiClient& client, const Strings& commands)
{
    for (const std::string& command : commands)
        ASSERT_TRUE(client.command(command));
    ASSERT_TRUE(client.command("*IDN?"));
    ASSERT_EQ(client.read_line(), IDENTITY);
}

struct AcceptedCase {
    const char* name;
    Strings commands;
    bool output_on;
    double frequency_hz;
    double level;
    const char* level_unit;
    std::optional<std::uint64_t> reference_microhertz;
};

const AcceptedCase ACCEPTED_CASES[] = {
    {"output on feeds the chip", {":OUTP ON"}, true, 100e6, 0, "dBm", 100 * MHZ},
    {"frequency while on follows",
     {":OUTP ON", ":FREQ 1234.57 MHz"},
     true,
     1234.57e6,
     0,
     "dBm",
     1'234'570'000 * HZ},
    {"frequency while off waits", {":FREQ 50 MHz"}, false, 50e6, 0, "dBm", UNTOUCHED},
    {"exponent form in Hz", {":FREQ 1e+06 Hz", ":OUTP ON"}, true, 1e6, 0, "dBm", 1 * MHZ},
    {"plain Hz", {":OUTP ON", ":FREQ 999999 Hz"}, true, 999999, 0, "dBm", 999'999 * HZ},
    {"KHz", {":OUTP ON", ":FREQ 25000 KHz"}, true, 25e6, 0, "dBm", 25 * MHZ},
    {"GHz", {":OUTP ON", ":FREQ 2.5 GHz"}, true, 2.5e9, 0, "dBm", 2500 * MHZ},
    {"output off leaves no reference",
     {":OUTP ON", ":OUTP OFF"},
     false,
     100e6,
     0,
     "dBm",
     std::nullopt},
    {"level in dBm", {":POW:AMPL -10 dBm"}, false, 100e6, -10, "dBm", UNTOUCHED},
    {"level in mV", {":POW:AMPL 1e-02 mV"}, false, 100e6, 1e-2, "mV", UNTOUCHED},
    {"level back to dBm",
     {":POW:AMPL 250 mV", ":POW:AMPL 0 dBm"},
     false,
     100e6,
     0,
     "dBm",
     UNTOUCHED},
};

TEST(SimulatedGenerator, AcceptedCommandsSetTheStateAndTheChipReference)
{
    for (const AcceptedCase& c : ACCEPTED_CASES) {
        SCOPED_TRACE(c.name);
        SimulatedChip chip;
        chip.set_reference(UNTOUCHED);
        SimulatedGenerator generator(chip);
        generator.set_recording(true);
        ScpiClient client(generator.port());
        send_all(client, c.commands);

        EXPECT_EQ(generator.output_on(), c.output_on);
        EXPECT_DOUBLE_EQ(generator.frequency_hz(), c.frequency_hz);
        EXPECT_DOUBLE_EQ(generator.level(), c.level);
        EXPECT_EQ(generator.level_unit(), c.level_unit);
        EXPECT_EQ(chip.reference_microhertz(), c.reference_microhertz);
        EXPECT_TRUE(generator.errors().empty());
        Strings expected = c.commands;
        expected.push_back("*IDN?");
        EXPECT_EQ(generator.commands(), expected);
    }
}

const char* const MALFORMED[] = {
    ":FREQ 100 kHz",   ":FREQ 100 mhz",      ":FREQ 100",       ":FREQ MHz",
    ":FREQ 100 MHz 5", ":FREQ  100 MHz",     ":FREQ 100 MHz ",  ":FREQ 0 MHz",
    ":FREQ -5 MHz",    ":FREQ 1e MHz",       ":FREQ 12abc MHz", ":FREQ 1,5 MHz",
    ":FREQ 0x10 MHz",  ":FREQ nan MHz",      ":FREQ inf MHz",   ":FREQ 1e999 MHz",
    ":FREQ 8999 Hz",   ":FREQ 6.000001 GHz", ":FREQ 100 dBm",   ":POW:AMPL -10 dB",
    ":POW:AMPL -10",   ":POW:AMPL dBm",      ":POW:AMPL 5 MHz", ":POW:AMPL - dBm",
    ":OUTP",           ":OUTP on",           ":OUTP ON OFF",    ":OUTP 1",
    ":FREQ? ",         ":SOUR:FREQ 100 MHz", "OUTP ON",         "*RST",
};

TEST(SimulatedGenerator, MalformedCommandsAreRejectedAndChangeNothing)
{
    SimulatedChip chip;
    SimulatedGenerator generator(chip);
    generator.set_recording(true);
    ScpiClient client(generator.port());
    send_all(client, {":FREQ 100 MHz", ":POW:AMPL -10 dBm", ":OUTP ON"});
    ASSERT_TRUE(generator.errors().empty());

    for (const char* command : MALFORMED) {
        SCOPED_TRACE(command);
        generator.clear_records();
        send_all(client, {command});
        const Strings errors = generator.errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(command), std::string::npos);
        EXPECT_TRUE(generator.output_on());
        EXPECT_DOUBLE_EQ(generator.frequency_hz(), 100e6);
        EXPECT_DOUBLE_EQ(generator.level(), -10);
        EXPECT_EQ(generator.level_unit(), "dBm");
        EXPECT_EQ(chip.reference_microhertz(), 100 * MHZ);
    }
}

} // namespace

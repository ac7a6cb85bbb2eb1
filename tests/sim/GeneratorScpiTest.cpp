#include "support/ScpiClient.hpp"

#include <korvan/sim/SimulatedChip.hpp>
#include <korvan/sim/SimulatedGenerator.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

using korvan::sim::Dialect;
using korvan::sim::SimulatedChip;
using korvan::sim::SimulatedGenerator;
using korvan::sim::testing::ScpiClient;
using Strings = std::vector<std::string>;

const std::string OUT_OF_RANGE = "-222,\"Data out of range\"";

class GeneratorScpi : public ::testing::Test {
protected:
    // Every entry of the connection's error queue, oldest first.
    Strings errors()
    {
        Strings entries;
        while (true) {
            const std::string entry = client.ask("SYST:ERR?").value_or("(no reply)");
            if (entry == "0,\"No error\"" || entry == "(no reply)" || entries.size() > 20)
                return entries;
            entries.push_back(entry);
        }
    }

    SimulatedChip chip;
    SimulatedGenerator generator{chip, Dialect::scpi};
    ScpiClient client{generator.port()};
};

// Frequencies in microhertz, as the generator keeps them.
constexpr std::uint64_t HZ = 1'000'000;
constexpr std::uint64_t MHZ = 1'000'000 * HZ;

struct SettingCase {
    std::string line;
    std::uint64_t frequency_microhertz;
    double level;
    const char* level_unit;
    Strings errors;
};

// From 100 MHz and 0 dBm each time.
const SettingCase SETTING_CASES[] = {
    {"FREQ 110MHz", 110 * MHZ, 0, "dBm", {}},
    {":SOURce:FREQuency:CW 1.1e8", 110 * MHZ, 0, "dBm", {}},
    {"freq 25 khz", 25000 * HZ, 0, "dBm", {}},
    {"FREQ 9 kHz", 9000 * HZ, 0, "dBm", {}},
    {"FREQ 6 GHz", 6000 * MHZ, 0, "dBm", {}},
    // Exactly as written, to the microhertz; finer digits round half up.
    {"FREQ 38.4 MHz", 38'400'000 * HZ, 0, "dBm", {}},
    {"FREQ 12345.6789015", 12345678902, 0, "dBm", {}},
    {"FREQ 12345.6789014999", 12345678901, 0, "dBm", {}},
    {"FREQ 2.000000000000000000000001e9", 2000 * MHZ, 0, "dBm", {}},
    {"FREQ 8999", 100 * MHZ, 0, "dBm", {OUT_OF_RANGE}},
    {"FREQ 6.000001 GHz", 100 * MHZ, 0, "dBm", {OUT_OF_RANGE}},
    {"FREQ -5 MHz", 100 * MHZ, 0, "dBm", {OUT_OF_RANGE}},
    {"FREQ 5 MHz;FREQ 0", 5 * MHZ, 0, "dBm", {OUT_OF_RANGE}},
    {"POW -10 dBm", 100 * MHZ, -10, "dBm", {}},
    {"SOUR:POW:LEV:IMM:AMPL -110", 100 * MHZ, -110, "dBm", {}},
    {":POWer:AMPLitude 20DBM", 100 * MHZ, 20, "dBm", {}},
    {"POW 20.0001", 100 * MHZ, 0, "dBm", {OUT_OF_RANGE}},
    {"POW -110.5 dBm", 100 * MHZ, 0, "dBm", {OUT_OF_RANGE}},
    {"POW 250 mV", 100 * MHZ, 250, "mV", {}},
    {"POW 0.5 V", 100 * MHZ, 500, "mV", {}},
    {"POW 3 V", 100 * MHZ, 0, "dBm", {OUT_OF_RANGE}},
    {"POW 0 mV", 100 * MHZ, 0, "dBm", {OUT_OF_RANGE}},
    {"POW 10 MHz", 100 * MHZ, 0, "dBm", {"-131,\"Invalid suffix\""}},
    {"FREQ 10 dBm", 100 * MHZ, 0, "dBm", {"-131,\"Invalid suffix\""}},
    // The driver's own texts, the zero byte its link sends after each.
    {std::string(":FREQ 1234.5678 MHz\n\0:POW:AMPL -12.5 dBm", 40),
     1234567800 * HZ,
     -12.5,
     "dBm",
     {}},
};

TEST_F(GeneratorScpi, SettingsTakeUnitsAndStayWithinTheLimits)
{
    for (const SettingCase& c : SETTING_CASES) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(client.ask("*RST;*OPC?"), "1");
        ASSERT_TRUE(client.send_line(c.line));
        EXPECT_EQ(errors(), c.errors);
        EXPECT_EQ(generator.frequency_microhertz(), c.frequency_microhertz);
        EXPECT_DOUBLE_EQ(generator.level(), c.level);
        EXPECT_EQ(generator.level_unit(), c.level_unit);
    }
}

TEST_F(GeneratorScpi, QueriesReadTheSettingsBack)
{
    EXPECT_EQ(client.ask("FREQ?;POW?;OUTP?"), "1e+08;0;0");
    ASSERT_TRUE(client.send_line("SOUR:FREQ 1234.5678 MHz;:POW -7.25;:OUTP ON"));
    EXPECT_EQ(client.ask(":SOURce:FREQuency:CW?;:SOUR:POW:LEV:IMM:AMPL?;:OUTPut:STATe?"),
              "1.2345678e+09;-7.25;1");
    // A level set in volts reads back in dBm: 1 V RMS into 50 ohm is 13.0103 dBm.
    ASSERT_TRUE(client.send_line("POW 1 V"));
    EXPECT_NEAR(std::stod(client.ask("POW?").value_or("0")), 13.0103, 1e-4);
    EXPECT_EQ(client.ask("*IDN?"), "Simulated,RF Generator,0,1.0");
    EXPECT_EQ(errors(), Strings{});
}

TEST_F(GeneratorScpi, OutputFeedsTheChipAndResetTakesItAway)
{
    for (const char* on : {"OUTP ON", "outp 1", ":OUTPut:STATe on"}) {
        SCOPED_TRACE(on);
        ASSERT_TRUE(client.send_line(std::string(on) + ";:FREQ 50 MHz"));
        ASSERT_EQ(client.ask("*OPC?"), "1");
        EXPECT_TRUE(generator.output_on());
        EXPECT_EQ(chip.reference_microhertz(), 50 * MHZ);
        ASSERT_EQ(client.ask("OUTP OFF;*OPC?"), "1");
        EXPECT_EQ(chip.reference_microhertz(), std::nullopt);
    }
    ASSERT_EQ(client.ask("OUTP ON;FREQ 2 GHz;POW 5;*RST;*OPC?"), "1");
    EXPECT_FALSE(generator.output_on());
    EXPECT_EQ(chip.reference_microhertz(), std::nullopt);
    EXPECT_EQ(client.ask("FREQ?;POW?;OUTP?"), "1e+08;0;0");
    ASSERT_TRUE(client.send_line("OUTP 2"));
    EXPECT_EQ(errors(), Strings{"-224,\"Illegal parameter value\""});
}

} // namespace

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
const std::string ILLEGAL = "-224,\"Illegal parameter value\"";
const std::string SUFFIX_OUT_OF_RANGE = "-114,\"Header suffix out of range\"";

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

struct AnsweredCase {
    std::string line;
    std::string query;
    std::string reply;
    Strings errors;
};

// From *RST each time: CW, a sweep from 9 kHz to 6 GHz in 101 points of 2 ms, every modulation
// off. Settings out of their range or of a kind the generator lacks change nothing.
const AnsweredCase ANSWERED_CASES[] = {
    {"FREQ:STAR 100 MHz;:FREQ:STOP 200 MHz",
     "FREQ:STAR?;:FREQ:STOP?;:FREQ:CENT?;:FREQ:SPAN?",
     "1e+08;2e+08;1.5e+08;1e+08",
     {}},
    {"FREQ:STAR 100 MHz;:FREQ:STOP 200 MHz;:FREQ:CENT 1 GHz",
     "FREQ:STAR?;:FREQ:STOP?",
     "9.5e+08;1.05e+09",
     {}},
    {"FREQ:STAR 100 MHz;:FREQ:STOP 200 MHz;:FREQ:SPAN 50 MHz",
     "FREQ:STAR?;:FREQ:STOP?",
     "1.25e+08;1.75e+08",
     {}},
    // A downward sweep keeps its direction through a new span.
    {"FREQ:STAR 200 MHz;:FREQ:STOP 100 MHz;:FREQ:SPAN 20 MHz",
     "FREQ:STAR?;:FREQ:STOP?",
     "1.6e+08;1.4e+08",
     {}},
    {"FREQ:STAR 100 MHz;:FREQ:STOP 200 MHz;:FREQ:CENT 5.96 GHz",
     "FREQ:CENT?",
     "1.5e+08",
     {OUT_OF_RANGE}},
    {"FREQ:STAR 100 MHz;:FREQ:STOP 200 MHz;:FREQ:SPAN 7 GHz",
     "FREQ:SPAN?",
     "1e+08",
     {OUT_OF_RANGE}},
    {"FREQ:STAR 8 kHz", "FREQ:STAR?", "9000", {OUT_OF_RANGE}},
    {"SWE:POIN 11;:SOUR:SWE:DWEL1 0.125", "SWE:POIN?;:SWE:DWEL?", "11;0.125", {}},
    {"SWE:DWELL1 5 ms", "SWE:DWEL1?", "0.005", {}},
    {"SWE:DWEL2 5 ms;:SWE:DWELL2?",
     "SWE:DWEL?",
     "0.002",
     {SUFFIX_OUT_OF_RANGE, SUFFIX_OUT_OF_RANGE}},
    {"SWE:POIN 1;:SWE:POIN 65536;:SWE:DWEL 0",
     "SWE:POIN?;:SWE:DWEL?",
     "101;0.002",
     {OUT_OF_RANGE, OUT_OF_RANGE, OUT_OF_RANGE}},
    {"FREQ:MODE SWEEP", "FREQ:MODE?;:FREQ?", "SWE;1e+08", {}},
    {"FREQ:MODE LIST", "FREQ:MODE?", "CW", {ILLEGAL}},
    {"SWE:GEN ANAL;:SWE:MODE MAN", "SWE:GEN?;:SWE:MODE?", "STEP;AUTO", {ILLEGAL, ILLEGAL}},
    {"SWE:CONT:STAT ON;:LIST:RETR 0", "SWE:CONT:STAT?;:LIST:RETR?", "1;0", {}},
    {"POW:STAR -20 dBm;:POW:STOP 10", "POW:STAR?;:POW:STOP?", "-20;10", {}},
    {"POW:STOP 21", "POW:STOP?", "0", {OUT_OF_RANGE}},
    {"OUTP:MOD OFF;:AM:STAT ON;:AM:DEPT 30;:AM:SOUR EXT2;:AM:INT:FREQ 2 kHz",
     "OUTP:MOD?;:AM:STAT?;:AM:DEPT?;:AM:SOUR?;:AM:INT:FREQ?",
     "0;1;30;EXT2;2000",
     {}},
    {"AM:INT:FUNC:SHAP triangle;:PULM:STAT 1;:PULM:SOUR SCAL;:PULM:SOUR:INT DOUB",
     "AM:INT:FUNC:SHAP?;:PULM:STAT?;:PULM:SOUR?;:PULM:SOUR:INT?",
     "TRI;1;SCAL;DOUB",
     {}},
    {":lfo:sour int; :lfo:ampl 2.0vp; :lfo:stat on;",
     "LFO:SOUR?;:LFO:AMPL?;:LFO:STAT?",
     "INT;2;1",
     {}},
    {"LFO:SOUR FUNC2;:PULM:INT:FREQ 10 MHz", "LFO:SOUR?;:PULM:INT:FREQ?", "FUNC2;1e+07", {}},
    {"AM:DEPT 101;:AM:INT:FREQ 0.4;:PULM:INT:FREQ 11 MHz;:LFO:AMPL 3.6 VP;:AM:SOUR INT3",
     "AM:DEPT?;:AM:INT:FREQ?;:PULM:INT:FREQ?;:LFO:AMPL?;:AM:SOUR?",
     "0.1;400;1000;0;INT",
     {OUT_OF_RANGE, OUT_OF_RANGE, OUT_OF_RANGE, OUT_OF_RANGE, ILLEGAL}},
};

TEST_F(GeneratorScpi, SweepAndModulationSettingsAreKeptAndAnswered)
{
    for (const AnsweredCase& c : ANSWERED_CASES) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(client.ask("*RST;*OPC?"), "1");
        ASSERT_TRUE(client.send_line(c.line));
        EXPECT_EQ(client.ask(c.query), c.reply);
        EXPECT_EQ(errors(), c.errors);
    }
}

// In sweep mode the chip's reference is the sweep's point, not the CW frequency; *RST ends the
// sweep.
TEST_F(GeneratorScpi, TheSweepFeedsTheChipUntilReset)
{
    ASSERT_EQ(client.ask("OUTP ON;:FREQ 50 MHz;:FREQ:STAR 10 MHz;:FREQ:MODE SWE;*OPC?"), "1");
    EXPECT_EQ(chip.reference_microhertz(), 10 * MHZ);
    EXPECT_EQ(generator.frequency_microhertz(), 50 * MHZ);
    ASSERT_EQ(client.ask("FREQ:MODE FIX;*OPC?"), "1");
    EXPECT_EQ(chip.reference_microhertz(), 50 * MHZ);
    ASSERT_EQ(client.ask("FREQ:MODE SWE;:SWE:CONT:STAT ON;*RST;OUTP ON;*OPC?"), "1");
    EXPECT_EQ(chip.reference_microhertz(), 100 * MHZ);
    EXPECT_EQ(client.ask("FREQ:MODE?;:SWE:CONT:STAT?"), "CW;0");
}

} // namespace

#include <chip_tools/scpi/CommandTree.hpp>
#include <chip_tools/scpi/CommonCommands.hpp>
#include <chip_tools/scpi/Mnemonic.hpp>
#include <chip_tools/scpi/Parameters.hpp>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace scpi = chip_tools::scpi;
using Strings = std::vector<std::string>;

constexpr scpi::Suffix HERTZ[] = {{"HZ", 1.0}, {"KHZ", 1e3}, {"MHZ", 1e6}, {"GHZ", 1e9}};

// A small instrument of its own: a frequency and an output switch behind the usual SCPI
// headers, the first source's numeric suffix among them, and the common commands.
class TreeTest : public ::testing::Test {
protected:
    TreeTest()
    {
        tree.add("[:SOURce[1]]:FREQuency[:CW]", scpi::ONE_PARAMETER, [this](scpi::Call& call) {
            double hz = 0.0;
            if (const scpi::Error problem = scpi::parse_number(call.parameter(0), HERTZ, hz);
                problem != scpi::Error::none)
                return call.fail(problem);
            frequency_hz = hz;
        });
        tree.add("[:SOURce[1]]:FREQuency[:CW]?", scpi::NO_PARAMETER, [this](scpi::Call& call) {
            call.reply(std::to_string(static_cast<long long>(frequency_hz)));
        });
        tree.add(":OUTPut[:STATe]", scpi::ONE_PARAMETER, [this](scpi::Call& call) {
            bool on = false;
            if (const scpi::Error problem = scpi::parse_boolean(call.parameter(0), on);
                problem != scpi::Error::none)
                return call.fail(problem);
            output_on = on;
        });
        scpi::add_common_commands(tree, "Test,Tree,0,1", [this] { ++resets; });
    }

    std::string run(const std::string& line) { return tree.execute(line, status); }

    // Every entry of the error queue, oldest first; the queue is empty afterwards.
    Strings drain_errors()
    {
        Strings entries;
        for (std::string entry = status.errors().next(); entry != "0,\"No error\"";
             entry = status.errors().next())
            entries.push_back(entry);
        return entries;
    }

    scpi::CommandTree tree;
    scpi::Status status;
    double frequency_hz = 0.0;
    bool output_on = false;
    int resets = 0;
};

struct LineCase {
    std::string line;
    const char* reply;
    Strings errors;
    double frequency_hz; // 0: left alone
};

const LineCase LINE_CASES[] = {
    // Forms of one setting.
    {"FREQ 110MHz", "", {}, 110e6},
    {"FREQ 110 MHz", "", {}, 110e6},
    {"FREQ 1.1e8", "", {}, 110e6},
    {"freq 110 mhz", "", {}, 110e6},
    {":SOURce:FREQuency:CW 25 kHz", "", {}, 25e3},
    {"sour:freq:cw 1.5GHZ", "", {}, 1.5e9},
    {":FREQuency:CW +.5E+3 KHZ", "", {}, 5e5},
    {" \t:FREQ 100 MHz \r", "", {}, 100e6},
    {std::string("FREQ 7 Hz\n\0", 11), "", {}, 7},
    // The source's suffix, given or left out; any other is refused as SCPI has it.
    {"SOUR1:FREQ 1 MHz", "", {}, 1e6},
    {":source1:frequency:cw 2 MHz", "", {}, 2e6},
    {"SOUR2:FREQ 1 MHz", "", {"-114,\"Header suffix out of range\""}, 0},
    {"SOURCE01:FREQ 1 MHz", "", {"-114,\"Header suffix out of range\""}, 0},
    {"FREQ1 1 MHz", "", {"-114,\"Header suffix out of range\""}, 0},
    {"SOUR1:FREQ2?", "", {"-114,\"Header suffix out of range\""}, 0},
    {"SOUR1X:FREQ 1 MHz", "", {"-113,\"Undefined header\""}, 0},
    // Queries and lines of several commands.
    {"FREQ?", "0\n", {}, 0},
    {"FREQ 2 MHz;FREQ?", "2000000\n", {}, 2e6},
    {"*IDN?;:SOUR:FREQ 3 MHz;FREQ?;*OPC?", "Test,Tree,0,1;3000000;1\n", {}, 3e6},
    {"*idn?", "Test,Tree,0,1\n", {}, 0},
    {";;", "", {}, 0},
    {"FREQ 4 MHz;", "", {}, 4e6},
    // What is no command, and what it leaves.
    {"FREQU 1", "", {"-113,\"Undefined header\""}, 0},
    {"SOUR:SOUR:FREQ 1", "", {"-113,\"Undefined header\""}, 0},
    {"BOGUS?", "", {"-113,\"Undefined header\""}, 0},
    {"*RST?", "", {"-113,\"Undefined header\""}, 0},
    {"FREQ:CW? 1", "", {"-108,\"Parameter not allowed\""}, 0},
    {"FREQ", "", {"-109,\"Missing parameter\""}, 0},
    {"FREQ 1,2", "", {"-108,\"Parameter not allowed\""}, 0},
    {"FREQ 1,", "", {"-102,\"Syntax error\""}, 0},
    {"FREQ::CW 1", "", {"-102,\"Syntax error\""}, 0},
    {"*IDN:X?", "", {"-102,\"Syntax error\""}, 0},
    {"FREQ?X", "", {"-102,\"Syntax error\""}, 0},
    {"FREQ 10 dBm", "", {"-131,\"Invalid suffix\""}, 0},
    {"FREQ MHz", "", {"-104,\"Data type error\""}, 0},
    {"FREQ nan", "", {"-104,\"Data type error\""}, 0},
    {"FREQ 1e MHz", "", {"-102,\"Syntax error\""}, 0},
    {"FREQ 12abc MHz", "", {"-102,\"Syntax error\""}, 0},
    {"FREQ 0x10", "", {"-102,\"Syntax error\""}, 0},
    {"FREQ 1e999", "", {"-222,\"Data out of range\""}, 0},
    {"OUTP maybe", "", {"-224,\"Illegal parameter value\""}, 0},
    // One failure leaves the rest of the line to run.
    {"BOGUS;FREQ 5 MHz;NOPE?;FREQ?",
     "5000000\n",
     {"-113,\"Undefined header\"", "-113,\"Undefined header\""},
     5e6},
    {"FREQ 9 GHz Hz;SYST:ERR?", "-102,\"Syntax error\"\n", {}, 0},
};

TEST_F(TreeTest, LinesGiveTheirRepliesErrorsAndSettings)
{
    for (const LineCase& c : LINE_CASES) {
        SCOPED_TRACE(c.line);
        frequency_hz = 0.0;
        EXPECT_EQ(run(c.line), c.reply);
        EXPECT_EQ(drain_errors(), c.errors);
        EXPECT_EQ(frequency_hz, c.frequency_hz);
    }
}

TEST_F(TreeTest, BooleansAndResetReachTheInstrument)
{
    for (const auto& [line, on] : {std::pair{"OUTP ON", true},
                                   {"outp off", false},
                                   {":OUTPut:STATe 1", true},
                                   {"OUTP:STAT 0", false}}) {
        SCOPED_TRACE(line);
        output_on = !on;
        EXPECT_EQ(run(line), "");
        EXPECT_EQ(output_on, on);
    }
    run("*RST;*rst");
    EXPECT_EQ(resets, 2);
    EXPECT_EQ(drain_errors(), Strings{});
}

TEST_F(TreeTest, ErrorQueueKeepsTheOldestAndEndsInOverflow)
{
    EXPECT_EQ(run("SYST:ERR?"), "0,\"No error\"\n");
    for (std::size_t i = 0; i < scpi::ErrorQueue::CAPACITY - 1; ++i)
        run("FREQ 1 dBm");
    run("NOPE");
    EXPECT_EQ(run("SYST:ERR:COUN?"), "10\n");
    run("FREQ");
    run("FREQ");
    EXPECT_EQ(run("SYSTem:ERRor:COUNt?"), "10\n");
    const Strings errors = drain_errors();
    ASSERT_EQ(errors.size(), scpi::ErrorQueue::CAPACITY);
    EXPECT_EQ(errors.front(), "-131,\"Invalid suffix\"");
    EXPECT_EQ(errors[errors.size() - 2], "-131,\"Invalid suffix\"");
    EXPECT_EQ(errors.back(), "-350,\"Queue overflow\"");

    run("NOPE;FREQ 1 dBm");
    EXPECT_EQ(run("SYST:ERR:NEXT?;:syst:err?;SYST:ERR?"),
              "-113,\"Undefined header\";-131,\"Invalid suffix\";0,\"No error\"\n");
    run("NOPE");
    run("*CLS");
    EXPECT_EQ(run("SYST:ERR?"), "0,\"No error\"\n");
}

TEST_F(TreeTest, EventStatusFollowsErrorsAndOperationComplete)
{
    EXPECT_EQ(run("*ESR?;*STB?"), "0;0\n");
    // Command error (32) and execution error (16); the queue's bit (4) in the status byte.
    run("NOPE;FREQ 1e999");
    EXPECT_EQ(run("*STB?"), "4\n");
    run("*ESE 48");
    EXPECT_EQ(run("*ESE?;*STB?"), "48;36\n");
    run("*SRE 32");
    EXPECT_EQ(run("*SRE?;*STB?"), "32;100\n");
    EXPECT_EQ(run("*ESR?"), "48\n");
    EXPECT_EQ(run("*ESR?"), "0\n");
    run("*OPC");
    EXPECT_EQ(run("*ESR?"), "1\n");
    run("*ESE 256;*ESE -1;*ESE ON");
    EXPECT_EQ(run("*ESE?"), "48\n");
    EXPECT_EQ(drain_errors(), (Strings{"-113,\"Undefined header\"", "-222,\"Data out of range\"",
                                       "-222,\"Data out of range\"", "-222,\"Data out of range\"",
                                       "-104,\"Data type error\""}));
    // *CLS empties the event register but keeps the masks.
    run("NOPE;*CLS");
    EXPECT_EQ(run("*ESR?;*ESE?;*STB?;*TST?;*OPC?;*WAI"), "0;48;0;0;1\n");
}

TEST(CommandTree, MalformedPatternsAreRefused)
{
    scpi::CommandTree tree;
    for (const char* pattern : {"", "[:SOURce", "FREQ uency", "::FREQ", "[]", "?", "A*B", "2ND",
                                "[:SOURce[1]", "FREQ[1", "FREQ1[1]", "[:SOUR]FREQ"}) {
        SCOPED_TRACE(pattern);
        EXPECT_THROW(tree.add(pattern, scpi::NO_PARAMETER, [](scpi::Call&) {}),
                     std::invalid_argument);
    }
}

// An instrument's own register takes a status byte bit the standards leave free, or none.
TEST(CommonCommands, AnInstrumentRegisterTakesABitOfItsOwn)
{
    const auto condition = [] { return scpi::ConditionSample{}; };
    for (const std::uint8_t summary : {0x00, 0x03, 0x04, 0x40, 0x80}) {
        SCOPED_TRACE(summary);
        scpi::CommandTree tree;
        scpi::StatusConditions conditions;
        conditions.instrument = {"MEASurement", summary, condition};
        EXPECT_THROW(scpi::add_common_commands(
                         tree, "Test", [] {}, conditions),
                     std::invalid_argument);
    }
    scpi::CommandTree tree;
    scpi::StatusConditions conditions;
    conditions.instrument = {"MEASurement", 0x02, condition};
    EXPECT_NO_THROW(scpi::add_common_commands(
        tree, "Test", [] {}, conditions));
}

// Keywords as documented against what a client may send; choices take the same suffixes.
TEST(Mnemonic, NumericSuffixesAreTheOnesTheKeywordTakes)
{
    using Match = scpi::Mnemonic::Match;
    struct Case {
        const char* written;
        const char* text;
        Match match;
    };
    const Case cases[] = {
        {"INTernal2", "INT2", Match::same},         {"INTernal2", "internal2", Match::same},
        {"INTernal2", "INT", Match::wrong_suffix},  {"INTernal2", "INT1", Match::wrong_suffix},
        {"INTernal", "INT2", Match::wrong_suffix},  {"INTernal2", "INTE2", Match::none},
        {"DWELl[1]", "DWEL", Match::same},          {"DWELl[1]", "DWELL1", Match::same},
        {"DWELl[1]", "dwel2", Match::wrong_suffix}, {"DWELl[1]", "1", Match::none},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.written) + " / " + c.text);
        EXPECT_EQ(scpi::Mnemonic(c.written).match(c.text), c.match);
    }
    EXPECT_EQ(scpi::Mnemonic("INTernal2").short_form(), "INT2");
    EXPECT_EQ(scpi::Mnemonic("DWELl[1]").short_form(), "DWEL");
}

} // namespace

#include "support/ConnectedInstrument.hpp"

#include <chip_tools/basic/ThreadProblem.hpp>
#include <chip_tools/measurements/KeithleyMultimeter2701.hpp>
#include <chip_tools/measurements/Reading.hpp>
#include <chip_tools/measurements/ScpiLink.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using namespace chip_tools::errcode;
using Multimeter =
    chip_tools::measurements::KeithleyMultimeter2701<chip_tools::measurements::ScpiLink>;
using MultimeterReply = Connected<Multimeter>;

// Each reply, then a sound one: a reply that is no line the meter sends spends the connection,
// and the next query goes out on a fresh one; the overflow value is a reply, but no reading.
TEST_F(MultimeterReply, ReplyParsing)
{
    connect();
    const std::string NO_NUMBER = "no number at the start of the reply";
    const std::string NOT_A_LINE = "the reply is not one line of a reading";
    const std::string BEYOND = "a number beyond the range of a reading";
    const std::string OVERFLOW = "the overflow value, no reading";
    struct Case {
        std::string reply;
        double value;        // what value holds afterwards; it starts at 7
        std::string problem; // empty for a reading
        bool spent;
    };
    const Case cases[] = {
        {"+1.23456789E-03VDC, +11.664SECS, +236RDNG, 000, 0000LIMITS\n", 1.23456789e-3, "", false},
        {"  -5.5e2ADC\n", -550, "", false},
        {"+3.0E+09HZ\n", 3e9, "", false},
        {"42\r\n", 42, "", false},
        {"-1.25E-03VDC \r\n", -1.25e-3, "", false},
        {"1.\n", 1, "", false},
        {".5\n", 0.5, "", false},
        {"+9.8E37\n", 9.8e37, "", false},
        // Every digit of a long mantissa counts, up to its exponent.
        {"+1.5" + std::string(60000, '0') + "E+03\n", 1500, "", false},
        {"\n", 7, NO_NUMBER, true},
        {"   \n", 7, NO_NUMBER, true},
        {"ERROR\n", 7, NO_NUMBER, true},
        {"VDC +1.0\n", 7, NO_NUMBER, true},
        {"inf\n", 7, NO_NUMBER, true},
        {"-nan\n", 7, NO_NUMBER, true},
        {"+.E3\n", 7, NO_NUMBER, true},
        {"1.5E\n", 7, NO_NUMBER, true},
        {"0x1p3\n", 7, NOT_A_LINE, true}, // read as 0 by a stream, as 8 by strtod
        {"1.5abc\n", 7, NOT_A_LINE, true},
        {"1.5 2\n", 7, NOT_A_LINE, true},
        {"1.5VAC\n", 7, NOT_A_LINE, true},
        {"1.5\r\r\n", 7, NOT_A_LINE, true},
        {"1e999\n", 7, BEYOND, true},
        {"-1e-400VDC\n", 7, BEYOND, true},
        // The overflow value, the meter's word for an input beyond its range.
        {"+9.9E37\n", 7, OVERFLOW, false},
        {"+9.9E37VDC, +11.664SECS, +236RDNG, 000, 0000LIMITS\n", 7, OVERFLOW, false},
        {"-9.9E37VDC\n", 7, OVERFLOW, false},
        {"+9.90000000E+37\n", 7, OVERFLOW, false},
    };
    instrument.set_personal_messager(log);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.substr(0, 60));
        peer.reply("MEAS:VOLT:DC?", c.reply);
        log.lines.clear();
        double value = 7;
        EXPECT_EQ(instrument.get_voltage(value),
                  c.problem.empty() ? success : incorrect_data_value);
        EXPECT_DOUBLE_EQ(value, c.value);
        if (c.problem.empty())
            EXPECT_TRUE(log.lines.empty());
        else
            EXPECT_EQ(log.lines,
                      std::vector<std::string>{"T:ERROR:instrument:MEAS:VOLT:DC?: " + c.problem});

        const int connections = peer.connections();
        peer.reply("MEAS:VOLT:DC?", "+1E+00VDC\n");
        EXPECT_EQ(instrument.get_voltage(value), success);
        EXPECT_EQ(value, 1);
        EXPECT_EQ(peer.connections(), connections + (c.spent ? 1 : 0));
    }
}

// The parser takes one line, whoever hands it the reply.
TEST(Reading, OneLineWithItsLineEnd)
{
    for (const char* reply : {"+1.5E+00VDC", "+1.5E+00VDC\r", "+1.5E+00VDC\n+2.5E+00VDC\n"}) {
        double value = 7;
        EXPECT_EQ(chip_tools::measurements::parse_reading(reply, value),
                  chip_tools::measurements::ReplyKind::malformed)
            << reply;
        EXPECT_EQ(value, 7);
    }
}

// A reply with no line end in its first 64 KiB fails at once, whatever follows, and its rest
// dies with its connection: the next query gets its own answer on a fresh one.
TEST_F(MultimeterReply, ReplyWithoutLineEndInItsFirst64KiBFails)
{
    const std::string MEGABYTE_OF_ZEROS(1024 * 1024, '0');
    const std::string cases[] = {
        "+1.5" + MEGABYTE_OF_ZEROS + "E+03\n", // 1500, once the line ends
        "+" + MEGABYTE_OF_ZEROS,               // and it never does
    };
    peer.reply("MEAS:CURR:DC?", "+2.5E-03ADC\n");
    instrument.set_personal_messager(log);
    // A query that waited for the line end would take the whole Timeout.
    connect(60000);
    for (const std::string& reply : cases) {
        SCOPED_TRACE(reply.size());
        peer.reply("MEAS:VOLT:DC?", reply);
        log.lines.clear();
        double value = 7;
        EXPECT_EQ(instrument.get_voltage(value), device_io_failed);
        EXPECT_EQ(value, 7);
        const std::string why =
            "no line end in the first 65536 bytes of the reply from " + instrument.peer();
        EXPECT_EQ(log.lines, std::vector<std::string>{"T:ERROR:instrument:" + why});
        EXPECT_EQ(chip_tools::thread_problem::last(), "multimeter: MEAS:VOLT:DC?: " + why);

        const int connections = peer.connections();
        EXPECT_EQ(instrument.get_current(value), success);
        EXPECT_DOUBLE_EQ(value, 2.5e-3);
        EXPECT_EQ(peer.connections(), connections + 1);
    }
}

// A meter that answers every question twice, both in one piece: each query gets its own
// answer, and the copy is dropped before the next question, with a warning.
TEST_F(MultimeterReply, SecondAnswerIsDrainedNotTakenForTheNext)
{
    instrument.set_personal_messager(log);
    connect();
    for (int n = 1; n <= 5; ++n) {
        const std::string answer = "+" + std::to_string(1000 + n) + "E+00VDC\n";
        peer.reply("MEAS:VOLT:DC?", answer + answer);
        double value = 0;
        EXPECT_EQ(instrument.get_voltage(value), success);
        EXPECT_EQ(value, 1000 + n);
    }
    const std::string DRAINED = "T:WARNING:instrument:discarded 13 bytes that no query asked for";
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), DRAINED), 4);
    EXPECT_EQ(peer.connections(), 1);
}

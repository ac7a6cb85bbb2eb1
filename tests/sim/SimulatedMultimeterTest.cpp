#include "ShippedChip.hpp"
#include "support/ScpiClient.hpp"

#include <korvan/sim/SimulatedChip.hpp>
#include <korvan/sim/SimulatedMultimeter.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <locale>
#include <optional>
#include <regex>
#include <sstream>
#include <string>

namespace {

using korvan::sim::SimulatedChip;
using korvan::sim::SimulatedMultimeter;
using korvan::sim::testing::configure_shipped;
using korvan::sim::testing::MICROHERTZ_PER_MHZ;
using korvan::sim::testing::program_3000_mhz;
using korvan::sim::testing::ScpiClient;

constexpr const char* IDENTITY = "Simulated,Multimeter,0,1.0\n";
constexpr int READINGS_PER_STATE = 20;
// A reading carries nine significant digits, so a value at the edge of its noise may print
// a hair beyond it.
constexpr double PRINTED_SLACK = 1e-7;

// The leading number, read the way the bench's driver reads it.
double leading_number(const std::string& reply)
{
    std::istringstream in(reply);
    in.imbue(std::locale::classic());
    double value = -1.0;
    in >> value;
    return value;
}

class MultimeterTest : public ::testing::Test {
protected:
    MultimeterTest()
    {
        configure_shipped(chip);
        meter.set_recording(true);
    }

    std::string query(const std::string& command)
    {
        EXPECT_TRUE(client.command(command));
        return client.read_line().value_or("(no reply)");
    }

    double measure(const std::string& command) { return leading_number(query(command)); }

    SimulatedChip chip;
    SimulatedMultimeter meter{chip};
    ScpiClient client{meter.port()};
};

TEST_F(MultimeterTest, ReadingsComeInTheMeterFormatAndAreNumbered)
{
    struct Query {
        const char* command;
        const char* unit;
    };
    const Query queries[] = {
        {"MEAS:CURR:DC?", "ADC"}, {"MEAS:VOLT:DC?", "VDC"}, {"MEAS:FREQ?", "HZ"},
        {"MEAS:VOLT:DC?", "VDC"}, {"MEAS:CURR:DC?", "ADC"},
    };
    const std::regex format(R"(([+-]\d\.\d{8}E[+-]\d{2})([A-Z]+), \+(\d+\.\d{3})SECS, )"
                            R"(\+(\d+)RDNG, 000, 0000LIMITS\n)");
    double previous_seconds = 0.0;
    int number = 0;
    for (const Query& q : queries) {
        SCOPED_TRACE(q.command);
        const std::string reply = query(q.command);
        std::smatch fields;
        ASSERT_TRUE(std::regex_match(reply, fields, format)) << reply;
        EXPECT_EQ(fields[2], q.unit);
        const double seconds = std::stod(fields[3]);
        EXPECT_GE(seconds, previous_seconds);
        previous_seconds = seconds;
        EXPECT_EQ(std::stoi(fields[4]), ++number);
    }
    // Queries that are no reading do not count.
    EXPECT_EQ(query("*IDN?"), IDENTITY);
    EXPECT_NE(query("MEAS:FREQ?").find("+6RDNG"), std::string::npos);
}

struct StateCase {
    const char* name;
    std::function<void(SimulatedChip&)> set_up;
    double amps;
    double amps_noise;
    double hertz;
};

const StateCase STATE_CASES[] = {
    {"power-down", [](SimulatedChip& chip) { chip.set_power_down(true); },
     SimulatedMultimeter::POWER_DOWN_AMPS, SimulatedMultimeter::POWER_DOWN_NOISE_AMPS, 0},
    {"running, no frequency plan", [](SimulatedChip&) {}, SimulatedMultimeter::RUNNING_AMPS,
     SimulatedMultimeter::RUNNING_NOISE_AMPS, 0},
    {"locked at 3000 MHz", [](SimulatedChip& chip) { program_3000_mhz(chip); },
     SimulatedMultimeter::RUNNING_AMPS + SimulatedMultimeter::LOCKED_EXTRA_AMPS,
     SimulatedMultimeter::RUNNING_NOISE_AMPS, 3000e6},
    {"plan without its reference",
     [](SimulatedChip& chip) {
         program_3000_mhz(chip);
         chip.set_reference(std::nullopt);
     },
     SimulatedMultimeter::RUNNING_AMPS, SimulatedMultimeter::RUNNING_NOISE_AMPS, 0},
};

TEST(SimulatedMultimeter, MeasuresTheChipInEachState)
{
    for (const StateCase& c : STATE_CASES) {
        SCOPED_TRACE(c.name);
        SimulatedChip chip;
        configure_shipped(chip);
        c.set_up(chip);
        SimulatedMultimeter meter(chip);
        ScpiClient client(meter.port());
        for (int i = 0; i < READINGS_PER_STATE; ++i) {
            ASSERT_TRUE(client.command("MEAS:CURR:DC?"));
            ASSERT_TRUE(client.command("MEAS:VOLT:DC?"));
            ASSERT_TRUE(client.command("MEAS:FREQ?"));
            EXPECT_NEAR(leading_number(client.read_line().value_or("")), c.amps,
                        c.amps_noise + c.amps * PRINTED_SLACK);
            EXPECT_NEAR(leading_number(client.read_line().value_or("")),
                        SimulatedMultimeter::SUPPLY_VOLTS,
                        SimulatedMultimeter::VOLTAGE_NOISE_VOLTS +
                            SimulatedMultimeter::SUPPLY_VOLTS * PRINTED_SLACK);
            EXPECT_EQ(leading_number(client.read_line().value_or("")), c.hertz);
        }
    }
}

TEST_F(MultimeterTest, FollowsTheChipWhileServing)
{
    program_3000_mhz(chip);
    EXPECT_EQ(measure("MEAS:FREQ?"), 3000e6);
    chip.set_reference(50 * MICROHERTZ_PER_MHZ);
    EXPECT_EQ(measure("MEAS:FREQ?"), 0.0); // 1500 MHz is below the VCO's range
    chip.set_power_down(true);
    EXPECT_LT(measure("MEAS:CURR:DC?"), 1e-5);
}

TEST_F(MultimeterTest, ResetsAreCountedAndNeverAnswered)
{
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(client.command("*RST"));
    // Had a reset been answered, that answer would come before the identification.
    EXPECT_EQ(query("*IDN?"), IDENTITY);
    EXPECT_EQ(meter.resets(), 3);
    EXPECT_TRUE(meter.errors().empty());
}

TEST_F(MultimeterTest, UnknownCommandsAreRejectedWithoutReply)
{
    for (const char* command : {"MEAS:RES?", "meas:curr:dc?", "MEAS:CURR:DC", "*RST 1"}) {
        SCOPED_TRACE(command);
        meter.clear_records();
        ASSERT_TRUE(client.command(command));
        EXPECT_EQ(query("*IDN?"), IDENTITY);
        const auto errors = meter.errors();
        ASSERT_EQ(errors.size(), 1u);
        EXPECT_NE(errors[0].find(command), std::string::npos);
    }
    EXPECT_EQ(meter.resets(), 0);
}

} // namespace

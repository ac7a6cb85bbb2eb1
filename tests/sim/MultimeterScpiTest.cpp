#include "support/ScpiClient.hpp"

#include <korvan/sim/SimulatedChip.hpp>
#include <korvan/sim/SimulatedMultimeter.hpp>

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace {

using korvan::sim::Dialect;
using korvan::sim::SimulatedChip;
using korvan::sim::SimulatedMultimeter;
using korvan::sim::testing::ScpiClient;

// A number as the meter prints its readings.
const std::string NUMBER = R"([+-]\d\.\d{8}E[+-]\d{2})";

class MultimeterScpi : public ::testing::Test {
protected:
    std::string ask(const std::string& line) { return client.ask(line).value_or("(no reply)"); }

    // The reading's fields as the default format has them, units included.
    static std::regex every_field(const std::string& unit, int number)
    {
        return std::regex("(" + NUMBER + ")" + unit + R"(, \+\d+\.\d{3}SECS, \+)" +
                          std::to_string(number) + "RDNG, 000, 0000LIMITS");
    }

    SimulatedChip chip;
    SimulatedMultimeter meter{chip, Dialect::scpi};
    ScpiClient client{meter.port()};
};

TEST_F(MultimeterScpi, MeasurementsInEveryFormOfTheirHeaders)
{
    struct Case {
        const char* query;
        const char* unit;
    };
    const Case cases[] = {
        {"MEAS:VOLT:DC?", "VDC"}, {"meas:volt?", "VDC"},       {":MEASure:VOLTage:DC?", "VDC"},
        {"MEAS:CURR:DC?", "ADC"}, {"measure:current?", "ADC"}, {"MEAS:FREQ?", "HZ"},
    };
    int number = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.query);
        EXPECT_TRUE(std::regex_match(ask(c.query), every_field(c.unit, ++number)));
    }
    EXPECT_EQ(ask("SYST:ERR?"), "0,\"No error\"");
}

TEST_F(MultimeterScpi, ReadFetchAndConfigureFollowTheFunction)
{
    // Nothing measured yet: FETCh? has nothing to give and answers nothing.
    ASSERT_TRUE(client.send_line("FETC?"));
    EXPECT_EQ(ask("*OPC?"), "1");
    EXPECT_EQ(ask("SYST:ERR?"), "-230,\"Data corrupt or stale\"");

    // DC volts until configured otherwise; FETCh? gives the last reading again, not a new one.
    const std::string first = ask("READ?");
    EXPECT_TRUE(std::regex_match(first, every_field("VDC", 1))) << first;
    EXPECT_EQ(ask("FETCh?"), first);
    ASSERT_TRUE(client.send_line("CONF:CURR"));
    EXPECT_TRUE(std::regex_match(ask("READ?"), every_field("ADC", 2)));
    EXPECT_TRUE(
        std::regex_match(ask("MEAS:FREQ?;:FETC?"), std::regex(".*HZ.*3RDNG.*;.*HZ.*3RDNG.*")));
    EXPECT_TRUE(std::regex_match(ask("READ?"), every_field("ADC", 4)));
    EXPECT_EQ(ask("*RST;*OPC?"), "1");
    EXPECT_TRUE(std::regex_match(ask("READ?"), every_field("VDC", 5)));
    EXPECT_EQ(meter.resets(), 1);
}

TEST_F(MultimeterScpi, FormatElementsChooseTheFields)
{
    EXPECT_EQ(ask("FORM:ELEM?"), "READ,TST,RNUM,CHAN,LIM,UNIT");
    ASSERT_TRUE(client.send_line("FORM:ELEM READ"));
    EXPECT_EQ(ask("FORMat:ELEMents?"), "READ");
    const std::string bare = ask("MEAS:VOLT?");
    EXPECT_TRUE(std::regex_match(bare, std::regex(NUMBER))) << bare;
    EXPECT_NEAR(std::stod(bare), SimulatedMultimeter::SUPPLY_VOLTS,
                SimulatedMultimeter::VOLTAGE_NOISE_VOLTS + 1e-6);

    ASSERT_TRUE(client.send_line("form:elem units, reading,RNUMber"));
    EXPECT_EQ(ask("FORM:ELEM?"), "READ,RNUM,UNIT");
    EXPECT_TRUE(std::regex_match(ask("MEAS:CURR?"), std::regex(NUMBER + R"(ADC, \+2RDNG)")));

    // A field that is none, or units of nothing, changes nothing.
    ASSERT_TRUE(client.send_line("FORM:ELEM READ,VOLT"));
    ASSERT_TRUE(client.send_line("FORM:ELEM UNIT"));
    ASSERT_TRUE(client.send_line("FORM:ELEM"));
    EXPECT_EQ(ask("FORM:ELEM?"), "READ,RNUM,UNIT");
    EXPECT_EQ(ask("SYST:ERR?;SYST:ERR?;SYST:ERR?;SYST:ERR?"),
              "-224,\"Illegal parameter value\";-224,\"Illegal parameter value\";"
              "-109,\"Missing parameter\";0,\"No error\"");

    // The format is the meter's, and *RST brings every field back.
    ScpiClient other(meter.port());
    EXPECT_EQ(other.ask("FORM:ELEM?"), "READ,RNUM,UNIT");
    EXPECT_EQ(other.ask("*RST;FORM:ELEM?"), "READ,TST,RNUM,CHAN,LIM,UNIT");
}

} // namespace

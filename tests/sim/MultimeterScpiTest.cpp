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

// The driver's sequence: size, feed and arm the buffer, start, read it out.
TEST_F(MultimeterScpi, TheBufferFillsWhenArmedAndStarted)
{
    ASSERT_TRUE(client.send_line("FORM:ELEM READ,RNUM;:TRAC:POIN 3;:TRAC:FEED SENSE"));
    ASSERT_TRUE(client.send_line("TRAC:DATA?"));
    EXPECT_EQ(ask("SYST:ERR?"), "-230,\"Data corrupt or stale;the buffer is empty\"");
    // Not armed: a reading is taken and none stored.
    ASSERT_TRUE(client.send_line("INIT"));
    EXPECT_EQ(ask("TRAC:POIN?;:TRAC:POIN:ACT?;:TRAC:FEED?;:TRAC:FEED:CONT?"), "3;0;SENS;NEV");

    ASSERT_TRUE(client.send_line(":FORM:DATA ASCII;:TRAC:FEED:CONT NEXT;:INIT"));
    EXPECT_EQ(ask("TRAC:POIN:ACT?;:TRAC:FEED:CONT?"), "3;NEV");
    EXPECT_TRUE(std::regex_match(
        ask("TRAC:DATA?"), std::regex("(" + NUMBER + R"(, \+\d+,){2})" + NUMBER + R"(, \+4)")));
    EXPECT_EQ(ask("TRAC:CLE;:TRAC:POIN:ACT?"), "0");

    ASSERT_TRUE(
        client.send_line("TRAC:POIN 1;:TRAC:POIN 55001;:FORM:DATA REAL;:TRAC:FEED:CONT ALW"));
    EXPECT_EQ(ask("TRAC:POIN?;:FORM:DATA?"), "3;ASC");
    for (const char* error :
         {"-222,\"Data out of range\"", "-222,\"Data out of range\"",
          "-224,\"Illegal parameter value\"", "-224,\"Illegal parameter value\""})
        EXPECT_EQ(ask("SYST:ERR?"), error);
    EXPECT_EQ(ask("*RST;:TRAC:POIN?;:TRAC:POIN:ACT?"), "100;0");
}

// The meter's measurement register as a client of the buffer uses it, one session in order:
// buffer full (512) rises with the last reading the buffer has room for, its enabled event sets
// the status byte's bit 0, and *SRE 1 makes that a service request (65).
TEST_F(MultimeterScpi, BufferFullIsAMeasurementEventSummedInTheStatusByte)
{
    struct Step {
        const char* line;
        const char* query;
        const char* reply;
    };
    const char* fill = "TRAC:CLE;:TRAC:FEED:CONT NEXT;:INIT";
    const Step steps[] = {
        {"", "STAT:MEAS:ENAB?;:STAT:MEAS:COND?;:STAT:MEAS?;*STB?", "0;0;0;0"},
        {":STAT:PRES;*CLS;*SRE 1;:STAT:MEAS:ENAB 512;", "STAT:MEAS:ENAB?;*SRE?", "512;1"},
        {"TRAC:POIN 2;:TRAC:FEED SENS;:TRAC:FEED:CONT NEXT", "STAT:MEAS:COND?;*STB?", "0;0"},
        {"INIT", "STAT:MEAS:COND?;*STB?;*STB?", "512;65;65"},
        // *CLS takes the event; the buffer staying full is no new one.
        {"*CLS", "STAT:MEAS:COND?;*STB?;:STATus:MEASurement:EVENt?", "512;0;0"},
        // Emptied and filled again between two looks: a rise all the same.
        {fill, "*STB?", "65"},
        {"", "STAT:MEAS?;:STAT:MEAS?;*STB?", "512;0;0"},
        // A new size empties the buffer.
        {"TRAC:POIN 3", "STAT:MEAS:COND?;:TRAC:POIN:ACT?", "0;0"},
        {fill, "STAT:MEAS:COND?;*STB?", "512;65"},
        // Only the enabled events reach the status byte, only the enabled bits its request.
        {"STAT:MEAS:ENAB 1", "*STB?", "0"},
        {"STAT:MEAS:ENAB 512;*SRE 0", "*STB?", "1"},
        {"*SRE 65", "*SRE?;*STB?", "1;65"},
        // STAT:PRES takes the mask and leaves the event; *RST empties the buffer.
        {"STAT:PRES", "STAT:MEAS:ENAB?;*STB?;:STAT:MEAS?", "0;0;512"},
        {"*RST", "STAT:MEAS:COND?;:STAT:MEAS?;*SRE?", "0;0;1"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(std::string(step.line) + " / " + step.query);
        if (*step.line != '\0') {
            ASSERT_TRUE(client.send_line(step.line));
        }
        EXPECT_EQ(ask(step.query), step.reply);
    }
    ASSERT_TRUE(client.send_line("STAT:MEAS:ENAB 32768;:STAT:MEAS:ENAB -1;:STAT:MEAS:COND 1"));
    EXPECT_EQ(ask("STAT:MEAS:ENAB?"), "0");
    for (const char* error :
         {"-222,\"Data out of range\"", "-222,\"Data out of range\"", "-113,\"Undefined header\""})
        EXPECT_EQ(ask("SYST:ERR?"), error);
}

TEST_F(MultimeterScpi, PanelAndSlotsAnswerAsAMeterWithoutCards)
{
    struct Case {
        const char* line;
        const char* query;
        const char* reply;
        const char* error;
    };
    const std::string no_channel = "-222,\"Data out of range;no switch card in either slot\"";
    const Case cases[] = {
        {"DISP:TEXT:STAT ON;:DISP:TEXT:DATA 'Closed: '", "DISP:TEXT:STAT?;:DISP:TEXT:DATA?",
         "1;\"Closed: \"", nullptr},
        {R"(DISP:TEXT:DATA "say ""hi"", 1")", "DISP:TEXT:DATA?", R"("say ""hi"", 1")", nullptr},
        {"DISP:TEXT:DATA '123456789012'", "DISP:TEXT:DATA?", "\"123456789012\"", nullptr},
        {"DISP:TEXT:DATA '1234567890123'", "DISP:TEXT:DATA?", "\"\"",
         "-222,\"Data out of range;at most 12 characters\""},
        {"DISP:TEXT:DATA hello", "DISP:TEXT:DATA?", "\"\"", "-104,\"Data type error\""},
        {":SYST:BEEP 2000, 0.5", "*OPC?", "1", nullptr},
        {":SYST:BEEP 60, 0.5", "*OPC?", "1", "-222,\"Data out of range\""},
        {":SYST:BEEP 2000, 8", "*OPC?", "1", "-222,\"Data out of range\""},
        {":SYST:BEEP 2000", "*OPC?", "1", "-109,\"Missing parameter\""},
        {"*CLS", "*OPT?", "NONE,NONE", nullptr},
        {"ROUT:OPEN:ALL", "ROUT:MULT:CLOS?;:ROUT:CLOS?", "(@);(@)", nullptr},
        {"ROUT:MULT:CLOS (@)", "ROUT:MULT:CLOS?", "(@)", nullptr},
        {"ROUT:MULT:CLOS (@101)", "ROUT:MULT:CLOS?", "(@)", no_channel.c_str()},
        {"ROUT:MULT:OPEN (@101, 102)", "*OPC?", "1", no_channel.c_str()},
        {"ROUT:CLOS 101", "*OPC?", "1", "-104,\"Data type error\""},
        {"ROUT:MULT:STAT? (@101)", "*OPC?", "1", no_channel.c_str()},
        {"BOGUS;BOGUS;STATUS:QUEUE:CLEAR", "*OPC?", "1", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_EQ(ask("*RST;*OPC?"), "1");
        ASSERT_TRUE(client.send_line(c.line));
        EXPECT_EQ(ask(c.query), c.reply);
        EXPECT_EQ(ask("SYST:ERR?"), c.error ? c.error : "0,\"No error\"");
        EXPECT_EQ(ask("SYST:ERR?"), "0,\"No error\"");
    }
}

} // namespace

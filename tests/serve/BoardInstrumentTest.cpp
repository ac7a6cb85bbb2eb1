#include "serve/BoardInstrument.hpp"
#include "serve/NetworkServer.hpp"
#include "support/ScpiClient.hpp"
#include "support/StatusCommands.hpp"

#include <korvan/Stand.hpp>
#include <korvan/sim/SimulatedBench.hpp>

#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using chip_tools::scpi::Status;
using namespace chip_tools::errcode;

namespace {

// The board served on the simulated lab, its lines run as one client's.
struct ServedBoard : ::testing::Test {
    korvan::sim::SimulatedBench lab;
    korvan::Stand& stand = *korvan::Stand::instance();
    std::unique_ptr<korvan::serve::BoardInstrument> board;
    Status status;

    void SetUp() override
    {
        boost::property_tree::ptree config;
        boost::property_tree::read_xml(std::string(KORVAN_CONFIG_DIR) + "/Stand.xml", config);
        lab.configure(config);
        stand.board.set_usb_backend(lab.board());
        ASSERT_EQ(stand.configure(config), success);
        ASSERT_EQ(stand.connect(), success);
        board = std::make_unique<korvan::serve::BoardInstrument>(stand, "simulated");
        lab.board()->set_journal_enabled(true);
        lab.board()->clear_journal();
    }
    ~ServedBoard() override { stand.disconnect(); }

    // The reply without its line feed; "" when none.
    std::string ask(const std::string& line)
    {
        std::string reply = board->execute(line, status);
        if (!reply.empty())
            reply.pop_back();
        return reply;
    }
    std::string next_error() { return status.errors().next(); }
    std::size_t bulk_writes() const
    {
        const auto journal = lab.board()->journal();
        return static_cast<std::size_t>(std::count_if(
            journal.begin(), journal.end(), [](auto& l) { return l.rfind("bulk out", 0) == 0; }));
    }
};

} // namespace

// A frequency the plan reaches exactly: the nine writes reach the chip, the chip locks on the
// generator's reference, and every query tells the same plan.
TEST_F(ServedBoard, ProgramsAnExactFrequencyAndTheChipLocks)
{
    for (const char* line : {"SOUR:FREQ 10 MHz", "OUTP:GEN ON", "REF:FREQ 10MHz", "REF:DIV 10",
                             "PIN:PWDN OFF", "FREQ 3012.345678 MHz"})
        EXPECT_EQ(ask(line), "") << line;
    EXPECT_EQ(next_error(), "0,\"No error\"");
    EXPECT_EQ(ask("FREQ?"), "3012345678");
    EXPECT_EQ(ask("FREQ:ERR?"), "0");
    EXPECT_EQ(ask("PLAN?"), "3012,172839,500000,10,8");
    EXPECT_EQ(ask("PRESC?"), "8"); // the lowest prescaler whose limits INT 3012 keeps
    EXPECT_EQ(ask("LOCK?"), "1");
    EXPECT_EQ(ask("OUTP?"), "1");
    EXPECT_EQ(lab.chip().register_value(0), 10u);
    EXPECT_EQ(lab.chip().register_value(2), 3012u);
    EXPECT_EQ(lab.chip().register_value(4), 172839u);
    EXPECT_EQ(lab.chip().register_value(6), 500000u);
    EXPECT_EQ(ask("REG? ctr1 ; REG? 8"), "1544;1544"); // OSEL lock (3 << 9) and PRE 1 (<< 3)
    EXPECT_EQ(next_error(), "0,\"No error\"");
}

// Settings changed after a plan are the next plan's: the programmed one keeps its own R and
// prescaler in every query, as the chip does, until a new frequency plans with them.
TEST_F(ServedBoard, ThePlanQueriesTellTheProgrammedPlanNotTheNextOnesSettings)
{
    for (const char* line :
         {"REF:FREQ 10MHz", "REF:DIV 10", "FREQ 3012.345678 MHz", "REF:DIV 20", "PRESC 16"})
        EXPECT_EQ(ask(line), "") << line;
    EXPECT_EQ(ask("PLAN?;REG? ref;FREQ?"), "3012,172839,500000,10,8;10;3012345678");
    EXPECT_EQ(ask("REF:DIV?;PRESC?"), "20;16");
    EXPECT_EQ(ask("FREQ 3012.345678 MHz"), "");
    EXPECT_EQ(next_error(), "0,\"No error\"");
    EXPECT_EQ(ask("PLAN?;REG? ref;FREQ?"), "6024,172839,250000,20,16;20;3012345678");
}

// Every decimal typed is planned exactly: a sub-Hz Fvco keeps its error, and a raster of
// Fpfd / 2^20 is taken as it is, not rounded to whole hertz.
TEST_F(ServedBoard, FrequenciesAndStepsAreTakenExactly)
{
    EXPECT_EQ(ask("REF:DIV 10;FREQ 3000000000.4 Hz"), "");
    EXPECT_EQ(next_error(), "0,\"No error\"");
    EXPECT_EQ(ask("FREQ:ERR?;FREQ?;PLAN?"), "-0.4;3000000000;300,0,0,10,8");

    // Fpfd / 2^20 needs a MOD one past a 20-bit field; Fpfd / 2^19 fits it.
    for (const char* line :
         {"REF:FREQ 10.24 MHz", "REF:DIV 1", "FREQ:STEP 9.765625", "FREQ 3000.0009765625 MHz"})
        EXPECT_EQ(ask(line), "") << line;
    EXPECT_EQ(next_error(), "-222,\"Data out of range;A channel step of 0.000009765625 MHz needs "
                            "MOD 1048576, above 1048575, the largest its field holds\"");
    EXPECT_EQ(ask("REF:DIV 2;FREQ 3000.0009765625 MHz"), "");
    EXPECT_EQ(next_error(), "0,\"No error\"");
    EXPECT_EQ(ask("REF:FREQ?;FREQ:STEP?"), "10240000;9.765625");
    // 307200100 channels: 585 + 491620/524288 of Fpfd 5.12 MHz.
    EXPECT_EQ(ask("FREQ?;FREQ:ERR?;PLAN?"), "3000000976.5625;0;585,122905,131072,2,8");

    struct Case {
        const char* line;
        const char* error;
    };
    const Case refused[] = {
        {"FREQ:STEP 7;FREQ 3 GHz",
         "-222,\"Data out of range;The channel step of 7 Hz does not divide Fpfd 5120000 Hz "
         "(Fpfd / step = 731428 + 4/7): the nearest steps that do are 1280000/182857 Hz (~ "
         "7.000005 Hz, MOD 731428)"},
        {"FREQ 3000.0000000000001 MHz", "-222,\"Data out of range;\"\"3000.0000000000001\"\" MHz "
                                        "has a digit finer than 1 uHz, the finest step taken\""},
        {"FREQ -3 GHz", "-222,\"Data out of range;\"\"-3\"\" GHz is negative: a frequency is at "
                        "least 0\""},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ask(c.line), "");
        const std::string error = next_error();
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    }
    EXPECT_EQ(ask("PLAN?"), "585,122905,131072,2,8");
}

// The board failing midway: the error says how far the plan got, and no frequency is taken
// as programmed.
TEST_F(ServedBoard, AFrequencyTheBoardFailsMidwaySaysHowManyWordsWentThrough)
{
    for (const char* line : {"REF:FREQ 10MHz", "REF:DIV 10"})
        EXPECT_EQ(ask(line), "") << line;
    lab.board()->inject_fault(korvan::sim::UsbStep::bulk_out, korvan::sim::UsbFault::error, 3);
    EXPECT_EQ(ask("FREQ 3012.345678 MHz"), "");
    EXPECT_EQ(next_error(), "-240,\"Hardware error;device_io_failed, 3 of 9 words written\"");
    EXPECT_EQ(bulk_writes(), 4u);
    EXPECT_EQ(ask("FREQ?"), "");
    EXPECT_EQ(next_error(), "-221,\"Settings conflict;no frequency programmed\"");
}
// A plan that cannot work is refused with the planner's reason, and nothing goes to the board.
TEST_F(ServedBoard, AFrequencyOutOfRangeWritesNothing)
{
    struct Case {
        const char* line;
        const char* error;
    };
    const Case cases[] = {
        {"FREQ 7 GHz", "-222,\"Data out of range;The wanted Fvco 7000 MHz is above the VCO's "
                       "maximum of 4000 MHz\""},
        // With R 1, Fpfd 100 MHz: no prescaler both takes 3 GHz in and divides by INT 30.
        {"REF:DIV 1;FREQ 3000 MHz", "-222,\"Data out of range;Fvco 3000 MHz is above 2000 MHz, the "
                                    "highest the prescaler takes in with PRE 0\""},
        {"FREQ banana", "-104,\"Data type error\""},
        {"FREQ 3 parsecs", "-131,\"Invalid suffix\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ask(c.line), "");
        EXPECT_EQ(next_error(), c.error);
    }
    EXPECT_EQ(bulk_writes(), 0u);
    EXPECT_EQ(ask("FREQ?"), "");
    EXPECT_EQ(next_error(), "-221,\"Settings conflict;no frequency programmed\"");
}

// The settings a client starts from plan every frequency of the VCO's range, its edges too:
// R 4 brings Fpfd to 25 MHz, where 4/5 divides up to 2000 MHz and 8/9 from 1875 MHz.
TEST_F(ServedBoard, TheStartingSettingsPlanTheWholeVcoRange)
{
    const struct {
        const char* wanted;
        const char* plan;
    } cases[] = {
        {"2000 MHz", "80,0,0,4,4"},
        // 1 Hz above: the nearest N a 20-bit MOD gives is 80 itself, still within 4/5.
        {"2000.000001 MHz", "80,0,0,4,4"},
        {"3012.345678 MHz", "120,150559,304882,4,8"},
        {"3999.999999 MHz", "160,0,0,4,8"},
        {"4000 MHz", "160,0,0,4,8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wanted);
        EXPECT_EQ(ask(std::string("*RST;FREQ ") + c.wanted + ";PLAN?"), c.plan);
        EXPECT_EQ(next_error(), "0,\"No error\"");
    }
}

TEST_F(ServedBoard, RegistersByNameAndNumber)
{
    EXPECT_EQ(ask("REG ctr2,1234"), "");
    EXPECT_EQ(ask("REG? CTR2"), "1234");
    EXPECT_EQ(ask("REGister 12, 4095"), "");
    EXPECT_EQ(ask("REG? ctr3"), "4095");
    EXPECT_EQ(ask("REG:CAT?"), "\"ref\",\"lfm1\",\"int\",\"lfm2\",\"frac\",\"lfm3\",\"mod\","
                               "\"prw\",\"ctr1\",\"pra\",\"ctr2\",\"ctr3\",\"read\"");
    struct Case {
        const char* line;
        const char* error;
    };
    const Case refused[] = {
        {"REG nothing,1", "-224,\"Illegal parameter value;no such register\""},
        {"REG 11,1", "-224,\"Illegal parameter value;no such register\""},
        {"REG ctr2,1048576", "-222,\"Data out of range\""},
        {"REG ctr2,-1", "-222,\"Data out of range\""},
        {"REG ctr2,1.5", "-222,\"Data out of range\""},
        {"REG ctr2", "-109,\"Missing parameter\""},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ask(c.line), "");
        EXPECT_EQ(next_error(), c.error);
    }
    EXPECT_EQ(lab.chip().register_value(10), 1234u);
}

// LOCK? reads OUT only while OSEL puts the lock detector there; *RST puts it back.
TEST_F(ServedBoard, LockNeedsTheLockOnOut)
{
    EXPECT_EQ(ask("REG ctr1,0"), "");
    EXPECT_EQ(ask("LOCK?"), "");
    EXPECT_EQ(next_error(), "-221,\"Settings conflict;OSEL does not show the lock\"");
    EXPECT_EQ(ask("*RST;LOCK?"), "0");
    EXPECT_EQ(ask("PRESC 16/17;PRESC?;PRESC 8;PRESC?;PRESC 5"), "16;8");
    EXPECT_EQ(next_error(), "-224,\"Illegal parameter value\"");
    EXPECT_EQ(ask("REF:DIV 0;REF:DIV?"), "4");
    EXPECT_EQ(next_error(), "-222,\"Data out of range\"");
}

TEST_F(ServedBoard, PinsAndTheBenchsInstruments)
{
    EXPECT_EQ(ask("PIN:PWDN?"), "1"); // the connect leaves the chip powered down
    EXPECT_EQ(ask("PIN:PWDN 0;PIN:PWDN?;PIN:DIR ON;PIN:DIR?"), "0;1");
    EXPECT_EQ(stand.board.pins().pwdn, false);
    const double amps = std::stod(ask("MEAS:CURR?"));
    EXPECT_GT(amps, 1e-3);
    EXPECT_NEAR(std::stod(ask("MEAS:VOLT?")), 3.3, 0.01);
    EXPECT_EQ(ask("SOUR:FREQ 122.88 MHz;SOUR:POW -10;OUTP:GEN 1"), "");
    EXPECT_EQ(ask("SOUR:FREQ?;SOUR:POW?;OUTP:GEN?"), "122880000;-10;1");
    EXPECT_EQ(lab.generator().frequency_hz(), 122.88e6);
    // Beyond the generator's range: the generator's refusal comes back in its own words.
    EXPECT_EQ(ask("SOUR:FREQ 7 GHz"), "");
    EXPECT_EQ(next_error(), "-240,\"Hardware error;generator refused :FREQ 7000 MHz: "
                            "-222,\"\"Data out of range\"\"\"");
}

// The STATus subsystem over the board's own server, and the one condition the board has:
// QUEStionable FREQuency while the plan programmed last misses the frequency asked, its rise
// an event that the status byte's summary bit follows once enabled.
TEST_F(ServedBoard, StatusSubsystemAndTheQuestionableFrequency)
{
    korvan::serve::NetworkServer server(board->commands(), [](const std::string&) {});
    ASSERT_EQ(server.start("127.0.0.1", 0), "");
    korvan::sim::testing::ScpiClient client(server.port());
    EXPECT_EQ(client.ask("*OPT?"), "0");
    expect_status_exchanges(client);

    EXPECT_EQ(client.ask("REF:FREQ 10MHz;REF:DIV 10;FREQ 3012.345678 MHz;STAT:QUES:COND?;"
                         "STAT:QUES?"),
              "0;0");
    EXPECT_EQ(client.ask("FREQ 3000000000.4 Hz;STAT:QUES:COND?;*STB?"), "32;0");
    EXPECT_EQ(client.ask("STAT:QUES:ENAB 32;*STB?"), "8");
    EXPECT_EQ(client.ask("STAT:QUES?;STAT:QUES?;*STB?"), "32;0;0");
    // Still questionable, but no new rise: no new event.
    EXPECT_EQ(client.ask("STAT:QUES:COND?;STAT:QUES?"), "32;0");
    EXPECT_EQ(client.ask("FREQ 3012.345678 MHz;STAT:QUES:COND?;FREQ 3000000000.4 Hz;*STB?"), "0;8");
    EXPECT_EQ(client.ask("*CLS;*STB?;STAT:QUES:ENAB?"), "0;32");
}

#include "support/CollectingMessager.hpp"
#include "support/LockedChip.hpp"
#include "support/SimulatedLab.hpp"
#include "support/WaitUntil.hpp"

#include <chip_tools/basic/ScopedGlobalMessager.hpp>
#include <korvan/Stand.hpp>
#include <korvan/sim/SimulatedBench.hpp>

#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using korvan::Stand;
using korvan::sim::SimulatedBench;
using namespace chip_tools::errcode;
using boost::property_tree::ptree;
using Lines = std::vector<std::string>;

namespace {

bool has_line(const Lines& lines, const std::string& part)
{
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) {
        return line.find(part) != std::string::npos;
    });
}

} // namespace

TEST_F(SimulatedLab, TreeHoldsTheBoardThenBothInstruments)
{
    EXPECT_EQ(stand.direct_instances_num(), 3u);
    EXPECT_EQ(stand.all_instances_num(), 4u);
    EXPECT_EQ(stand.total_num_of_agents(), 5u);
    std::vector<std::string> names;
    for (const chip_tools::Composite* agent : static_cast<const chip_tools::Composite*>(&stand))
        names.push_back(agent->get_full_name());
    EXPECT_EQ(names,
              (Lines{"stand.EvalBoard", "stand.AgilentGenerator", "stand.KeithleyMultimeter"}));
}

// A connect names what it connected; the debug verbosity adds each exchange as it went on the
// wire, the board's bytes and the instruments' texts, which the info verbosity leaves out.
TEST_F(SimulatedLab, TheLogNamesWhatConnectedAndAtDebugTheWire)
{
    const auto port = [](const korvan::sim::ScpiServer& server) {
        return server.address() + ":" + std::to_string(server.port());
    };
    for (const auto verbosity :
         {chip_tools::Messager::Verbosity::info, chip_tools::Messager::Verbosity::debug}) {
        CollectingMessager log;
        log.set_verbosity(verbosity);
        const chip_tools::ScopedGlobalMessager scope(log);
        const CollectingMessager& own = bench_log(verbosity);
        connect();
        ASSERT_EQ(stand.set_frequency(100.0), success);
        stand.disconnect();

        EXPECT_TRUE(has_line(own.lines, ":MESSAGE:stand:connected: board firmware id 0x17, "
                                        "generator " +
                                            port(lab.generator()) + ", multimeter " +
                                            port(lab.multimeter())));
        const bool debug = verbosity == chip_tools::Messager::Verbosity::debug;
        EXPECT_EQ(has_line(log.lines, ":DEBUG:fx2:bulk 0x01 out: 01"), debug);
        EXPECT_EQ(has_line(log.lines, ":DEBUG:fx2:bulk 0x81 in: 17"), debug);
        EXPECT_EQ(has_line(log.lines, ":DEBUG:AgilentGenerator:sent \":FREQ 100 MHz\\n\""), debug);
        EXPECT_EQ(has_line(log.lines, ":DEBUG:AgilentGenerator:received \"0,\\\"No error\\\"\\n\""),
                  debug);
    }
}

TEST_F(SimulatedLab, GeneratorTakesMegahertzAndDbm)
{
    connect();
    EXPECT_EQ(stand.set_frequency(100.0), success);
    EXPECT_EQ(stand.set_level(-10.0), success);
    EXPECT_EQ(stand.gen_power(true), success);
    EXPECT_EQ(stand.set_frequency(122.88), success);
    EXPECT_EQ(stand.gen_power(false), success);
    // The shipped configuration checks the generator's errors after each setting.
    EXPECT_EQ(lab.generator().commands(),
              (Lines{"*IDN?", "*CLS", ":FREQ 100 MHz", "SYST:ERR?", ":POW:AMPL -10 dBm",
                     "SYST:ERR?", ":OUTP ON", "SYST:ERR?", ":FREQ 122.88 MHz", "SYST:ERR?",
                     ":OUTP OFF", "SYST:ERR?"}));
    EXPECT_TRUE(lab.generator().errors().empty());
    // The bench keeps what the generator took, which cannot be asked of it.
    const Stand::GeneratorSetting setting = stand.generator_setting();
    EXPECT_EQ(setting.output, false);
    EXPECT_EQ(setting.frequency_mhz, 122.88);
    EXPECT_EQ(setting.level_dbm, -10.0);
}

// A frequency beyond the generator's range: the generator refuses it and the call fails, but
// the generator is not failing: it answered. The bench still holds what it took last.
TEST_F(SimulatedLab, SettingTheGeneratorRefusesFailsTheCall)
{
    connect();
    EXPECT_EQ(stand.generator_state().identity, "Simulated,RF Generator,0,1.0");
    EXPECT_EQ(stand.set_frequency(2450.5), success);
    EXPECT_EQ(stand.set_frequency(7000.0), device_io_failed);
    EXPECT_FALSE(stand.generator_state().failing);
    EXPECT_EQ(stand.generator_setting().frequency_mhz, 2450.5);
    EXPECT_EQ(lab.generator().frequency_hz(), 2450.5e6);
}

TEST_F(SimulatedLab, MeasurementsFollowTheChip)
{
    connect();
    double volts = 0;
    double amps = 0;
    double hertz = -1;
    EXPECT_EQ(stand.get_voltage(volts), success);
    EXPECT_NEAR(volts, 3.3, 0.01);

    // The connect sequence leaves the chip powered down.
    EXPECT_EQ(stand.get_current(amps), success);
    EXPECT_LT(amps, 1e-4);
    EXPECT_EQ(stand.get_frequency(hertz), success);
    EXPECT_EQ(hertz, 0);

    lock_chip_at_3000_mhz(stand);
    if (HasFatalFailure())
        return;
    bool out = false;
    EXPECT_EQ(stand.board.get_out(out), success);
    EXPECT_TRUE(out);
    EXPECT_EQ(stand.get_current(amps), success);
    EXPECT_GT(amps, 1e-3);
    EXPECT_EQ(stand.get_frequency(hertz), success);
    EXPECT_DOUBLE_EQ(hertz, 3e9);
}

TEST_F(SimulatedLab, UnusedInstrumentsSendNothing)
{
    config.put("stand.AgilentGenerator.<xmlattr>.IsUsed", 0);
    config.put("stand.KeithleyMultimeter.<xmlattr>.IsUsed", 0);
    const CollectingMessager& log = bench_log(chip_tools::Messager::Verbosity::info);
    connect();
    EXPECT_TRUE(has_line(log.lines, "generator not used, multimeter not used"));
    double value = 7;
    EXPECT_EQ(stand.gen_power(true), success);
    EXPECT_EQ(stand.set_frequency(100.0), success);
    EXPECT_EQ(stand.get_current(value), success);
    EXPECT_EQ(value, 7);
    EXPECT_FALSE(stand.generator_setting().output.has_value());
    EXPECT_EQ(lab.generator().connections(), 0);
    EXPECT_EQ(lab.multimeter().connections(), 0);
}

// A meter that stops answering shows as failing until a call gets through again.
TEST_F(SimulatedLab, SilentMeterIsFailingUntilItAnswers)
{
    config.put("stand.KeithleyMultimeter.Timeout", 100);
    connect();
    double value = 0;
    lab.multimeter().set_fault(korvan::sim::ServerFault::silent);
    EXPECT_EQ(stand.get_current(value), device_io_failed);
    EXPECT_TRUE(stand.multimeter_state().failing);
    EXPECT_FALSE(stand.generator_state().failing);
    lab.multimeter().set_fault(korvan::sim::ServerFault::none);
    EXPECT_EQ(stand.get_current(value), success);
    EXPECT_FALSE(stand.multimeter_state().failing);
}

// A connect an instrument fails names it and why; the next connect that works forgets it.
TEST_F(SimulatedLab, RefusingMeterIsTheConnectProblem)
{
    lab.multimeter().set_fault(korvan::sim::ServerFault::refuse);
    ASSERT_EQ(stand.configure(config), success);
    EXPECT_EQ(stand.connect(), couldnt_connect);
    EXPECT_EQ(stand.connect_problem(),
              "stand.KeithleyMultimeter: 127.0.0.1:" + std::to_string(lab.multimeter().port()) +
                  ": Connection refused");
    EXPECT_EQ(stand.board.connect_problem(), "");
    lab.multimeter().set_fault(korvan::sim::ServerFault::none);
    EXPECT_EQ(stand.connect(), success);
    EXPECT_EQ(stand.connect_problem(), "");
}

// A meter gone for good: the call fails after its one attempt to reconnect, the value as it
// was.
TEST_F(SimulatedLab, LostMeterIsAnIoFailureThatLeavesTheValue)
{
    connect();
    lab.multimeter().stop();
    double value = 7;
    EXPECT_EQ(stand.get_voltage(value), device_io_failed);
    EXPECT_EQ(value, 7);
    EXPECT_TRUE(has_line({stand.last_problem()}, "could not reconnect"));
}

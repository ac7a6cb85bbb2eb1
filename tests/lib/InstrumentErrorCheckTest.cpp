#include "support/CancelledConnect.hpp"
#include "support/CollectingMessager.hpp"
#include "support/InstrumentConfig.hpp"
#include "support/LoopbackListener.hpp"
#include "support/ScriptedInstrument.hpp"
#include "support/WaitUntil.hpp"

#include <chip_tools/basic/ThreadProblem.hpp>
#include <chip_tools/measurements/KeithleyMultimeter2701.hpp>
#include <chip_tools/measurements/KeysightGenerator5181B.hpp>
#include <chip_tools/measurements/ScpiLink.hpp>
#include <korvan/sim/SimulatedChip.hpp>
#include <korvan/sim/SimulatedGenerator.hpp>
#include <korvan/sim/SimulatedMultimeter.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

using chip_tools::measurements::ScpiLink;
using korvan::sim::Dialect;
using korvan::sim::ServerFault;
using namespace chip_tools::errcode;
using Generator = chip_tools::measurements::KeysightGenerator5181B<ScpiLink>;
using Multimeter = chip_tools::measurements::KeithleyMultimeter2701<ScpiLink>;

namespace {

constexpr unsigned TIMEOUT_MS = 300;

boost::property_tree::ptree checking_config(std::uint16_t port, const char* check = "1",
                                            unsigned timeout_ms = TIMEOUT_MS)
{
    boost::property_tree::ptree config = instrument_config("instrument", port, timeout_ms);
    config.put("instrument.<xmlattr>.CheckErrors", check);
    return config;
}

bool logged(const CollectingMessager& log, const std::string& line)
{
    return std::find(log.lines.begin(), log.lines.end(), line) != log.lines.end();
}

// A generator driver that checks errors, its log kept.
struct CheckingGenerator {
    CollectingMessager log{":", "T"};
    Generator generator{"instrument"};

    CheckingGenerator() { generator.set_personal_messager(log); }
    ~CheckingGenerator() { generator.disconnect(); }

    errcode_t connect(std::uint16_t port)
    {
        if (const errcode_t code = generator.initialize(checking_config(port)))
            return code;
        return generator.connect();
    }
};

} // namespace

// Against the simulated generator as a real one answers: its identity is kept, a setting it
// takes succeeds, one out of its range fails with its own words, and the link goes on.
TEST(InstrumentErrorCheck, SettingsTheGeneratorRefusesFailWithItsWords)
{
    korvan::sim::SimulatedChip chip;
    korvan::sim::SimulatedGenerator simulated(chip, Dialect::scpi);
    simulated.set_recording(true);
    CheckingGenerator driver;
    ASSERT_EQ(driver.connect(simulated.port()), success);
    EXPECT_EQ(driver.generator.identity(), "Simulated,RF Generator,0,1.0");
    EXPECT_TRUE(logged(driver.log, "T:MESSAGE:instrument:identity: Simulated,RF Generator,0,1.0"));

    EXPECT_EQ(driver.generator.set_frequency(2.5, Generator::GHz), success);
    EXPECT_FALSE(driver.generator.refused_last());
    EXPECT_EQ(driver.generator.set_frequency(99, Generator::GHz), device_io_failed);
    EXPECT_TRUE(driver.generator.refused_last());
    const std::string refusal = "generator refused :FREQ 99 GHz: -222,\"Data out of range\"";
    EXPECT_EQ(chip_tools::thread_problem::last(), refusal);
    EXPECT_TRUE(logged(driver.log, "T:ERROR:instrument:" + refusal));
    EXPECT_EQ(driver.generator.set_level(-10, Generator::dBm), success);
    // The refused frequency changed nothing.
    EXPECT_EQ(simulated.frequency_hz(), 2.5e9);
    EXPECT_EQ(simulated.level(), -10.0);
    EXPECT_EQ(
        simulated.commands(),
        (std::vector<std::string>{"*IDN?", "*CLS", ":FREQ 2.5 GHz", "SYST:ERR?", ":FREQ 99 GHz",
                                  "SYST:ERR?", "SYST:ERR?", ":POW:AMPL -10 dBm", "SYST:ERR?"}));

    driver.generator.disconnect();
    EXPECT_EQ(driver.generator.identity(), "");
}

TEST(InstrumentErrorCheck, MultimeterResetIsCheckedAndItsIdentityKept)
{
    korvan::sim::SimulatedChip chip;
    korvan::sim::SimulatedMultimeter simulated(chip, Dialect::scpi);
    simulated.set_recording(true);
    Multimeter multimeter("instrument");
    ASSERT_EQ(multimeter.initialize(checking_config(simulated.port())), success);
    ASSERT_EQ(multimeter.connect(), success);
    EXPECT_EQ(multimeter.identity(), "Simulated,Multimeter,0,1.0");
    EXPECT_EQ(multimeter.reset(), success);
    double volts = 0;
    EXPECT_EQ(multimeter.get_voltage(volts), success);
    multimeter.disconnect();
    EXPECT_EQ(simulated.commands(),
              (std::vector<std::string>{"*IDN?", "*CLS", "*RST", "SYST:ERR?", "MEAS:VOLT:DC?"}));
}

// Peers that do not behave: each fails the call it concerns, in about the Timeout at most,
// with the reason in the log.
TEST(InstrumentErrorCheck, PeersThatDoNotAnswerOrNeverEmptyTheirQueue)
{
    // Answers its identity, then says nothing to SYST:ERR?.
    {
        ScriptedInstrument peer;
        peer.reply("*IDN?", "Maker,Model,1,2\n");
        CheckingGenerator driver;
        ASSERT_EQ(driver.connect(peer.port()), success);
        EXPECT_EQ(driver.generator.power(true), device_io_failed);
        EXPECT_TRUE(logged(driver.log, "T:ERROR:instrument:generator gave no answer to "
                                       "SYST:ERR? after :OUTP ON"));
        EXPECT_EQ(chip_tools::thread_problem::last(),
                  "generator: :OUTP ON, then SYST:ERR?: no reply from 127.0.0.1:" +
                      std::to_string(peer.port()) + " within " + std::to_string(TIMEOUT_MS) +
                      " ms");
    }
    // A queue that never empties: twenty entries read, then the call fails with all of them.
    {
        ScriptedInstrument peer;
        peer.reply("*IDN?", "Maker,Model,1,2\n");
        peer.reply("SYST:ERR?", "-350,\"Queue overflow\"\r\n");
        CheckingGenerator driver;
        ASSERT_EQ(driver.connect(peer.port()), success);
        EXPECT_EQ(driver.generator.power(true), device_io_failed);
        const std::vector<std::string> commands = peer.commands();
        EXPECT_EQ(std::count(commands.begin(), commands.end(), "SYST:ERR?"),
                  static_cast<long>(ScpiLink::MAX_ERROR_READS));
        std::string expected = "T:ERROR:instrument:generator refused :OUTP ON: ";
        for (std::size_t read = 0; read < ScpiLink::MAX_ERROR_READS; ++read)
            expected += "-350,\"Queue overflow\"; ";
        EXPECT_TRUE(logged(driver.log, expected + "the error queue was not empty after 20 reads"));
    }
    // Says nothing at all: the connect fails naming the instrument and where it is.
    {
        ScriptedInstrument peer;
        peer.set_fault(ServerFault::silent);
        CheckingGenerator driver;
        EXPECT_EQ(driver.connect(peer.port()), couldnt_connect);
        EXPECT_EQ(driver.generator.connect_problem(),
                  "instrument: 127.0.0.1:" + std::to_string(peer.port()) +
                      " did not answer *IDN? within 300 ms");
        EXPECT_FALSE(driver.generator.has_connection());
    }
}

// An instrument that accepts and closes at once: the connect says it closed, long before the
// Timeout it would otherwise be said to have waited.
TEST(InstrumentErrorCheck, PeerThatClosesAtOnceIsSaidToHaveClosed)
{
    LoopbackListener listener(1);
    std::thread closer([&listener] { ::close(listener.accept()); });
    CollectingMessager log(":", "T");
    Multimeter multimeter("instrument");
    multimeter.set_personal_messager(log);
    ASSERT_EQ(multimeter.initialize(checking_config(listener.port(), "1", 60000)), success);
    EXPECT_EQ(multimeter.connect(), couldnt_connect);
    closer.join();
    EXPECT_EQ(multimeter.connect_problem(),
              "instrument: 127.0.0.1:" + std::to_string(listener.port()) +
                  " closed the connection before answering *IDN?");
    EXPECT_FALSE(multimeter.has_connection());
}

// A connect given up while the instrument keeps its identity to itself ends at once, not
// after the Timeout.
TEST(InstrumentErrorCheck, ConnectCancelledWhileWaitingForTheIdentity)
{
    ScriptedInstrument peer;
    peer.set_fault(ServerFault::silent);
    Generator generator("instrument");
    ASSERT_EQ(generator.initialize(checking_config(peer.port(), "1", 60000)), success);
    chip_tools::Cancellation cancel;
    EXPECT_EQ(connect_cancelled(generator, cancel,
                                [&peer] {
                                    const auto commands = peer.commands();
                                    return !commands.empty() && commands.back() == "*IDN?";
                                }),
              couldnt_connect);
    EXPECT_FALSE(generator.has_connection());
    EXPECT_EQ(generator.connect_problem(), "instrument: connecting to 127.0.0.1:" +
                                               std::to_string(peer.port()) + " was given up");
}

// Without the attribute, or with "0", the wire carries the commands alone.
TEST(InstrumentErrorCheck, OffByDefaultAndTheAttributeTakesOnlyZeroOrOne)
{
    for (const char* check : {"", "0"}) {
        ScriptedInstrument peer;
        Generator generator("instrument");
        const auto config = *check ? checking_config(peer.port(), check)
                                   : instrument_config("instrument", peer.port(), TIMEOUT_MS);
        ASSERT_EQ(generator.initialize(config), success);
        ASSERT_EQ(generator.connect(), success);
        EXPECT_FALSE(generator.checks_errors());
        EXPECT_EQ(generator.power(true), success);
        // The peer records a command on its own thread, after the driver has sent it.
        EXPECT_TRUE(wait_until([&peer] { return !peer.commands().empty(); }));
        generator.disconnect();
        EXPECT_EQ(peer.commands(), std::vector<std::string>{":OUTP ON"});
    }
    Generator generator("instrument");
    EXPECT_EQ(generator.initialize(checking_config(5025, "yes")), wrong_file_format);
    EXPECT_EQ(generator.configuration_problem(),
              "instrument: CheckErrors \"yes\" is neither 0 nor 1");
}

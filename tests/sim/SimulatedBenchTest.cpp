#include "BoardFixture.hpp"
#include "support/ScpiClient.hpp"

#include <korvan/sim/SimulatedBench.hpp>

#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>

namespace {

using korvan::sim::SimulatedBench;
using korvan::sim::testing::ScpiClient;
using namespace std::chrono_literals;
namespace pt = boost::property_tree;

TEST(SimulatedBench, ConfigurePointsTheShippedConfigurationAtTheLab)
{
    SimulatedBench bench;
    pt::ptree config;
    pt::read_xml(std::string(KORVAN_CONFIG_DIR) + "/Stand.xml", config);
    EXPECT_EQ(bench.configure(config), chip_tools::errcode::success);

    const pt::ptree& fx2 = config.get_child("stand.EvalBoard.fx2");
    EXPECT_EQ(fx2.get<std::string>("<xmlattr>.HexfileName"), korvan::sim::firmware_path());
    EXPECT_TRUE(std::ifstream(korvan::sim::firmware_path()).good());
    EXPECT_EQ(fx2.get<unsigned>("<xmlattr>.RenumerationDelay"),
              SimulatedBench::RENUMERATION_DELAY.count() + 50);

    struct Instrument {
        const char* node;
        const char* identity;
    };
    for (const Instrument& instrument : {Instrument{"stand.AgilentGenerator", "RF Generator"},
                                         Instrument{"stand.KeithleyMultimeter", "Multimeter"}}) {
        SCOPED_TRACE(instrument.node);
        const pt::ptree& node = config.get_child(instrument.node);
        // The shipped addresses are replaced, not joined by a second entry.
        EXPECT_EQ(node.count("Address"), 1u);
        EXPECT_EQ(node.count("Port"), 1u);
        EXPECT_EQ(node.get<std::string>("Address"), "127.0.0.1");
        EXPECT_EQ(node.get<int>("<xmlattr>.IsUsed"), 1);

        // The port configured is the one of the right instrument.
        ScpiClient client(node.get<std::uint16_t>("Port"));
        ASSERT_TRUE(client.connected());
        ASSERT_TRUE(client.command("*IDN?"));
        EXPECT_NE(client.read_line().value_or("").find(instrument.identity), std::string::npos);
    }
}

TEST(SimulatedBench, BoardComesBackSoonAndKeepsNoTransferJournal)
{
    namespace t = korvan::sim::testing;
    SimulatedBench bench;
    auto& board = *bench.board();
    korvan::fx2::UsbHandle* loader = t::open_configured(board);
    ASSERT_NE(loader, nullptr);
    const auto released = std::chrono::steady_clock::now();
    ASSERT_EQ(t::download(board, loader), 1);
    board.close(loader);

    korvan::fx2::UsbHandle* running = nullptr;
    // Far below the board's own default pause, which would outlast this bound.
    ASSERT_TRUE(t::wait_for([&] { return (running = t::open_configured(board)) != nullptr; }, 2s));
    EXPECT_GE(std::chrono::steady_clock::now() - released, SimulatedBench::RENUMERATION_DELAY);
    EXPECT_TRUE(board.firmware_running());
    for (const std::string& line : board.journal())
        EXPECT_EQ(line.rfind("control", 0), std::string::npos) << line;
    board.close(running);
}

// A lab runs for hours, in the window, korvan-run and korvan-serve: its instruments keep no
// record of what they hear.
TEST(SimulatedBench, InstrumentsAreWiredToTheBoardsChipAndKeepNoRecords)
{
    SimulatedBench bench;
    EXPECT_EQ(&bench.chip(), &bench.board()->chip());

    // As an instrument on the desk, the generator starts with its output off.
    EXPECT_FALSE(bench.generator().output_on());
    EXPECT_EQ(bench.chip().reference_microhertz(), std::nullopt);
    ScpiClient generator(bench.generator().port());
    for (const char* command : {":FREQ 50 MHz", ":OUTP ON", "*IDN?"})
        ASSERT_TRUE(generator.command(command));
    ASSERT_TRUE(generator.read_line());
    EXPECT_EQ(bench.chip().reference_microhertz(), 50'000'000'000'000u);

    bench.chip().set_power_down(true);
    ScpiClient meter(bench.multimeter().port());
    ASSERT_TRUE(meter.command("MEAS:CURR:DC?"));
    const std::string reply = meter.read_line().value_or("");
    EXPECT_LT(std::stod(reply), 1e-5) << reply;
    for (const korvan::sim::ScpiServer* instrument :
         {static_cast<const korvan::sim::ScpiServer*>(&bench.generator()),
          static_cast<const korvan::sim::ScpiServer*>(&bench.multimeter())}) {
        EXPECT_TRUE(instrument->received_bytes().empty());
        EXPECT_TRUE(instrument->commands().empty());
    }
}

} // namespace

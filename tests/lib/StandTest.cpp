#include "support/CancelledConnect.hpp"
#include "support/CollectingMessager.hpp"
#include "support/FullListener.hpp"
#include "support/SimulatedFx2.hpp"

#include <chip_tools/basic/ScopedGlobalMessager.hpp>
#include <korvan/Stand.hpp>
#include <korvan/sim/SimulatedBoard.hpp>

#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using korvan::Stand;
using korvan::sim::SimulatedBoard;
using korvan::sim::UsbFault;
using korvan::sim::UsbStep;
using namespace chip_tools::errcode;
using boost::property_tree::ptree;
using Lines = std::vector<std::string>;

namespace {

const std::string SHIPPED_CONFIG = std::string(KORVAN_CONFIG_DIR) + "/Stand.xml";

std::string fixture(const std::string& name)
{
    return std::string(KORVAN_TEST_FIXTURES) + "/bench/" + name;
}

// The shipped configuration pointed at the simulator's firmware, with a short pause.
// The bench is a process-wide singleton: every test configures it afresh on a new simulated
// board and disconnects it afterwards.
struct StandBench : ::testing::Test {
    std::shared_ptr<SimulatedBoard> sim = std::make_shared<SimulatedBoard>();
    Stand& stand = *Stand::instance();

    StandBench()
    {
        sim->set_renumeration_delay(std::chrono::milliseconds(5));
        stand.board.set_usb_backend(sim);
    }

    ~StandBench() override { stand.disconnect(); }

    void connect(const ptree& config = simulated_stand_config())
    {
        ASSERT_EQ(stand.configure(config), success);
        ASSERT_EQ(stand.connect(), success);
        sim->clear_journal();
    }

    void TearDown() override { expect_no_violations(*sim); }
};

} // namespace

TEST_F(StandBench, IsOneTreeRootedAtStand)
{
    EXPECT_EQ(Stand::instance(), &stand);
    EXPECT_EQ(stand.get_full_name(), "stand");
    EXPECT_EQ(stand.board.get_full_name(), "stand.EvalBoard");
    EXPECT_EQ(stand.board.get_name(), "EvalBoard");
}

TEST_F(StandBench, ConfigureResults)
{
    struct Case {
        std::string path;
        errcode_t expected;
        std::string problem; // what the user is told, naming the file or the element
    };
    const Case cases[] = {
        {SHIPPED_CONFIG, success, ""},
        {fixture("missing.xml"), failed_open_file,
         "stand: cannot open the configuration file " + fixture("missing.xml")},
        {KORVAN_CONFIG_DIR, failed_open_file,
         "stand: the configuration file " KORVAN_CONFIG_DIR " is not a regular file but a folder"},
        {fixture("ill_formed.xml"), wrong_file_format,
         "stand: configuration file " + fixture("ill_formed.xml") +
             ", line 4: closing tag </stand> does not match <EvalBoard> of line 3"},
        {fixture("unquoted_value.xml"), wrong_file_format,
         "stand: configuration file " + fixture("unquoted_value.xml") + ", line 3: "},
        {fixture("other_top.xml"), wrong_file_format,
         "stand: the configuration has no element stand"},
        {fixture("no_registers.xml"), wrong_file_format,
         "stand.AgilentGenerator: the configuration has no element AgilentGenerator"},
    };
    // The bench outlives the test and keeps its log: this one is never destroyed.
    static CollectingMessager& log = *new CollectingMessager(":", "T");
    stand.set_personal_messager(log);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        log.lines.clear();
        EXPECT_EQ(stand.configure(c.path), c.expected);
        // A parse error's own wording is the parser's; the file and line are ours.
        EXPECT_EQ(stand.configuration_problem().substr(0, c.problem.size()), c.problem);
        // The bench's own refusals reach its log; the others go to their agents' logs.
        if (c.problem.rfind("stand: ", 0) == 0) {
            ASSERT_FALSE(log.lines.empty());
            EXPECT_EQ(log.lines.front().rfind("T:ERROR:stand:", 0), 0u) << log.lines.front();
        }
    }
    // The devices had read their settings before the missing map was noticed.
    EXPECT_EQ(stand.board.get_info(), "board read before the map");
}

TEST_F(StandBench, ConfigureWithoutAPathReadsTheFileBesideTheWorkingDirectory)
{
    namespace fs = std::filesystem;
    const fs::path previous = fs::current_path();
    fs::current_path(KORVAN_CONFIG_DIR); // "../config/Stand.xml" from here is the shipped file
    const errcode_t code = stand.configure();
    fs::current_path(fs::temp_directory_path());
    const errcode_t elsewhere = stand.configure();
    fs::current_path(previous);
    EXPECT_EQ(code, success);
    EXPECT_EQ(elsewhere, failed_open_file);
    EXPECT_EQ(stand.registers_.ctr2.command(), 10);
}

// The shipped configuration names its firmware "fx2.hex", relative: an installed bench finds
// it beside the configuration, whatever the working folder.
TEST_F(StandBench, FirmwareIsFoundBesideTheConfigurationFile)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::temp_directory_path() / ("korvan-cfg-" + std::to_string(getpid()));
    fs::create_directories(folder);
    fs::copy_file(korvan::sim::firmware_path(), folder / "fx2.hex",
                  fs::copy_options::overwrite_existing);
    ptree config;
    boost::property_tree::read_xml(SHIPPED_CONFIG, config);
    config.put("stand.EvalBoard.fx2.<xmlattr>.RenumerationDelay", 20);
    boost::property_tree::write_xml((folder / "Stand.xml").string(), config);

    EXPECT_EQ(stand.configure((folder / "Stand.xml").string()), success);
    EXPECT_EQ(stand.connect(), success);
    EXPECT_TRUE(sim->firmware_running());
    stand.disconnect();
    fs::remove_all(folder);
}

TEST_F(StandBench, ConnectsTheWholeTreeFx2First)
{
    ASSERT_EQ(stand.configure(simulated_stand_config()), success);
    EXPECT_EQ(stand.connect(), success);
    const Lines journal = sim->journal();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.front(), "open 04b4:8613");
    EXPECT_EQ(lines_starting(journal, "bulk"), board_connect_exchanges());
    EXPECT_TRUE(sim->firmware_running());
}

TEST_F(StandBench, UnusedBenchConnectsNothing)
{
    ptree config = simulated_stand_config();
    config.put("stand.<xmlattr>.IsUsed", 0);
    ASSERT_EQ(stand.configure(config), success);
    EXPECT_EQ(stand.connect(), success);
    EXPECT_TRUE(sim->journal().empty());
}

// The bench gives a connect up as a whole: the board, connected before the generator held the
// connect, is closed again. A cancel thrown before the connect starts counts too, and touches
// nothing; a connect without it is not affected.
TEST_F(StandBench, CancelledConnectLeavesNothingOpen)
{
    const FullListener silent;
    ptree config = simulated_stand_config();
    config.put("stand.AgilentGenerator.<xmlattr>.IsUsed", 1);
    config.put("stand.AgilentGenerator.Address", "127.0.0.1");
    config.put("stand.AgilentGenerator.Port", silent.port());
    config.put("stand.AgilentGenerator.Timeout", 30000);
    ASSERT_EQ(stand.configure(config), success);
    std::atomic<bool> board_ready{false};
    stand.board.set_connect_progress([&](korvan::ConnectStage stage) {
        board_ready = board_ready || stage == korvan::ConnectStage::board_ready;
    });
    chip_tools::Cancellation cancel;
    EXPECT_EQ(connect_cancelled(stand, cancel, [&] { return board_ready.load(); }),
              couldnt_connect);
    stand.board.set_connect_progress({});
    EXPECT_FALSE(stand.board.is_open());
    EXPECT_EQ(sim->open_handles(), 0);
    EXPECT_FALSE(stand.generator_state().connected);

    sim->clear_journal();
    EXPECT_EQ(stand.connect(cancel), couldnt_connect);
    EXPECT_EQ(sim->journal(), Lines{});

    config.put("stand.AgilentGenerator.<xmlattr>.IsUsed", 0);
    ASSERT_EQ(stand.configure(config), success);
    EXPECT_EQ(stand.connect(), success);
}

TEST_F(StandBench, RegisterWriteIsOneSpiWordWithTheCommandOnTop)
{
    connect();
    struct Case {
        unsigned char command;
        unsigned int data;
        const char* sent;
    };
    const Case cases[] = {
        {8, 0x12345, "bulk out 01: 03 45 23 81"},
        {8, 0xABCDEF, "bulk out 01: 03 ef cd 8b"},   // data above bit 19 is dropped
        {0x1F, 0x00001, "bulk out 01: 03 01 00 f0"}, // only the command's low nibble is sent
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sent);
        sim->clear_journal();
        EXPECT_EQ(stand.write_register(c.command, c.data), success);
        EXPECT_EQ(sim->journal(), (Lines{c.sent, "bulk in 81: 3"}));
    }
    EXPECT_EQ(sim->chip().register_value(8), 0xBCDEFu);
}

TEST_F(StandBench, WriteWithReadBackSendsTheWordTwice)
{
    connect();
    unsigned int read = 0;
    EXPECT_EQ(stand.write_register(4, 0x54321, read), success);
    EXPECT_EQ(read, 0x54321u);
    EXPECT_EQ(lines_starting(sim->journal(), "bulk out"),
              (Lines{"bulk out 01: 03 21 43 45", "bulk out 01: 03 21 43 45"}));

    sim->clear_journal();
    sim->inject_fault(UsbStep::bulk_in, UsbFault::timeout);
    read = 7;
    EXPECT_EQ(stand.write_register(4, 0x1, read), device_io_failed);
    EXPECT_EQ(read, 7u);
    EXPECT_EQ(lines_starting(sim->journal(), "bulk out").size(), 1u);
}

TEST_F(StandBench, ReadSelectsTheRegisterThenShiftsItOut)
{
    connect();
    sim->chip().set_register_value(2, 0x2A2A2);
    unsigned int read = 0;
    EXPECT_EQ(stand.read_register(2, read), success);
    EXPECT_EQ(read, 0x2A2A2u);
    EXPECT_EQ(lines_starting(sim->journal(), "bulk out"),
              (Lines{"bulk out 01: 04 02 00 e0", "bulk out 01: 04 00 00 b0"}));

    sim->clear_journal();
    sim->inject_fault(UsbStep::bulk_out, UsbFault::error);
    EXPECT_EQ(stand.read_register(2, read), device_io_failed);
    EXPECT_EQ(sim->journal().size(), 1u);
}

TEST_F(StandBench, NamedWritesUseTheConfiguredCommand)
{
    ptree config = simulated_stand_config();
    config.put("stand.Registers.int.<xmlattr>.command", 13); // one no other register has
    connect(config);
    EXPECT_EQ(stand.write_cint(7), success);
    EXPECT_EQ(stand.write_cmod(9), success);
    EXPECT_EQ(lines_starting(sim->journal(), "bulk out"),
              (Lines{"bulk out 01: 03 07 00 d0", "bulk out 01: 03 09 00 60"}));
}

// Each word a value of its own, so the journal shows which went where.
const korvan::PlanWords DISTINCT_PLAN{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99};

TEST_F(StandBench, PlanGoesOutAsNineWritesInOrderToTheMapsCommands)
{
    ptree config = simulated_stand_config();
    config.put("stand.Registers.int.<xmlattr>.command", 13); // one no other register has
    connect(config);
    std::size_t written = 0;
    EXPECT_EQ(stand.write_plan(DISTINCT_PLAN, written), success);
    EXPECT_EQ(written, 9u);
    EXPECT_EQ(
        lines_starting(sim->journal(), "bulk out"),
        (Lines{"bulk out 01: 03 11 00 00", "bulk out 01: 03 22 00 d0", "bulk out 01: 03 33 00 60",
               "bulk out 01: 03 44 00 40", "bulk out 01: 03 55 00 80", "bulk out 01: 03 66 00 a0",
               "bulk out 01: 03 77 00 c0", "bulk out 01: 03 88 00 70",
               "bulk out 01: 03 99 00 90"}));
    EXPECT_EQ(sim->chip().register_value(8), 0x55u);
}

TEST_F(StandBench, PlanStopsAtTheFirstFailureAndCountsTheWordsBefore)
{
    struct Case {
        const char* name;
        UsbStep step;
        unsigned skip; // exchanges of that step that go through first
        std::size_t written;
    };
    const Case cases[] = {
        {"REF's word is not sent", UsbStep::bulk_out, 0, 0},
        {"CTR1's word is not sent", UsbStep::bulk_out, 4, 4},
        {"PRA's word is not sent", UsbStep::bulk_out, 8, 8},
        {"FRAC's reply does not come", UsbStep::bulk_in, 3, 3},
    };
    connect();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sim->clear_journal();
        sim->inject_fault(c.step, UsbFault::error, c.skip);
        std::size_t written = 99;
        EXPECT_EQ(stand.write_plan(DISTINCT_PLAN, written), device_io_failed);
        EXPECT_EQ(written, c.written);
        // The failing word is the last one tried.
        EXPECT_EQ(lines_starting(sim->journal(), "bulk out").size(), c.written + 1);
    }
}

TEST_F(StandBench, BoardPassThroughs)
{
    connect();
    sim->set_memory_errors({0x01, 0x00, 0x00, 0x02});
    sim->set_testmode(3);
    unsigned int count = 0;
    char mode = 0;
    korvan::EvalBoard::MemoryError errors[korvan::EvalBoard::MAX_MEMORY_ERRORS];
    EXPECT_EQ(stand.get_memory_errors(count), success);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(stand.get_memory_errors(errors, count), success);
    EXPECT_EQ(errors[0], korvan::EvalBoard::MemoryError(1, 2));
    EXPECT_EQ(stand.get_testmode(mode), success);
    EXPECT_EQ(mode, 3);
    EXPECT_EQ(stand.start_dirir_test(true), success);
    EXPECT_TRUE(sim->timer_running());
    EXPECT_TRUE(sim->func_test_running());
    EXPECT_EQ(stand.get_timer_count(count), success);
    EXPECT_EQ(stand.start_timer(false), success);
    EXPECT_EQ(stand.start_func_test(false), success);
    EXPECT_FALSE(sim->timer_running());
    EXPECT_FALSE(sim->func_test_running());
}

TEST_F(StandBench, DirirTestDoesNotStartTheMemoryTestWhenTheTimerFailed)
{
    connect();
    sim->inject_fault(UsbStep::bulk_out, UsbFault::error);
    EXPECT_EQ(stand.start_dirir_test(true), device_io_failed);
    EXPECT_EQ(sim->journal(), Lines{"bulk out 01: 08 01"});
    EXPECT_FALSE(sim->func_test_running());
}

TEST_F(StandBench, ResetRestartsTheBoardsFx2)
{
    connect();
    EXPECT_EQ(stand.reset(), success);
    EXPECT_EQ(lines_starting(sim->journal(), "control").size(), 2u);
}

TEST_F(StandBench, OperationsBeforeConnectingFail)
{
    ASSERT_EQ(stand.configure(simulated_stand_config()), success);
    unsigned int read = 0;
    EXPECT_EQ(stand.write_register(1, 1), device_io_failed);
    EXPECT_EQ(stand.read_register(1, read), device_io_failed);
    EXPECT_TRUE(sim->journal().empty());
}

// Two registers on one command would have a write to the one land in the other.
TEST_F(StandBench, MapWithTwoRegistersOnOneCommandIsRefused)
{
    ptree map;
    boost::property_tree::read_xml(
        std::string(KORVAN_TEST_FIXTURES) + "/registers/shared_command.xml", map);
    ptree config = simulated_stand_config();
    config.put_child("stand.Registers", map.get_child("Registers"));
    EXPECT_EQ(stand.configure(config), wrong_file_format);
    EXPECT_EQ(stand.configuration_problem(), "stand: the Registers element is not a register "
                                             "map: registers ctr1 and ctr2 both have command 8");
}

TEST_F(StandBench, RenumerationDelayIsMillisecondsFrom0To60000)
{
    const std::string attribute = "stand.EvalBoard.fx2.<xmlattr>.RenumerationDelay";
    struct Case {
        const char* value; // nullptr: no attribute
        errcode_t expected;
    };
    const Case cases[] = {
        {nullptr, success},
        {"0", success},
        {" 60000 ", success},
        {"60001", wrong_file_format},
        {"-1", wrong_file_format},         // as unsigned, 49.7 days
        {"4294967295", wrong_file_format}, // 49.7 days
        {"abc", wrong_file_format},        // no number, so not the default either
        {"99999999999", wrong_file_format},
        {"3s", wrong_file_format},
        {"", wrong_file_format},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? std::string("\"") + c.value + "\"" : "absent");
        ptree config = simulated_stand_config();
        if (c.value)
            config.put(attribute, c.value);
        else
            config.get_child("stand.EvalBoard.fx2.<xmlattr>").erase("RenumerationDelay");
        EXPECT_EQ(stand.configure(config), c.expected);
        EXPECT_EQ(stand.configuration_problem(),
                  c.expected == success
                      ? ""
                      : std::string("stand.EvalBoard.fx2: RenumerationDelay \"") + c.value +
                            "\" is not a time in milliseconds from 0 to 60000");
    }
}

// The pause read is the pause waited: none at all gives the board no time to come back, and
// without the attribute the default pause finds it.
TEST_F(StandBench, RenumerationDelayReadIsTheOneWaited)
{
    CollectingMessager log;
    chip_tools::ScopedGlobalMessager global_log(log);
    ptree config = simulated_stand_config();
    config.put("stand.EvalBoard.fx2.<xmlattr>.RenumerationDelay", 0);
    ASSERT_EQ(stand.configure(config), success);
    EXPECT_EQ(stand.connect(), couldnt_connect);
    EXPECT_TRUE(std::any_of(log.lines.begin(), log.lines.end(), [](const std::string& line) {
        return line.find("the board did not come back within 0 ms") != std::string::npos;
    }));

    // The board left behind runs its firmware under other ids: a fresh one is connected.
    sim = std::make_shared<SimulatedBoard>();
    sim->set_renumeration_delay(std::chrono::milliseconds(5));
    stand.board.set_usb_backend(sim);
    config.get_child("stand.EvalBoard.fx2.<xmlattr>").erase("RenumerationDelay");
    ASSERT_EQ(stand.configure(config), success);
    EXPECT_EQ(stand.connect(), success);
}

// Three threads share the board as the program's window, polling timer and script console do.
// Every exchange must stay whole: no reply read by the wrong caller.
TEST_F(StandBench, ConcurrentCallersNeverTakeEachOthersReplies)
{
    connect();
    std::atomic<bool> stop{false};
    std::atomic<int> failures{0};
    std::atomic<long> exchanges{0};

    const auto writer = [&] {
        for (unsigned value = 1; !stop; ++value) {
            for (unsigned char command : {0, 1, 3}) {
                unsigned int read = 0;
                const unsigned int data = (value * 7919u + command) & 0xFFFFF;
                if (stand.write_register(command, data, read) != success || read != data)
                    ++failures;
                ++exchanges;
            }
        }
    };
    const auto poller = [&] {
        while (!stop) {
            bool out = true;
            if (stand.board.get_out(out) != success)
                ++failures;
            ++exchanges;
        }
    };
    const auto reader = [&] {
        for (unsigned value = 1; !stop; ++value) {
            for (unsigned char command : {5, 6, 9}) {
                const unsigned int data = (value * 104729u + command) & 0xFFFFF;
                unsigned int read = 0;
                if (stand.write_register(command, data) != success ||
                    stand.read_register(command, read) != success || read != data)
                    ++failures;
                ++exchanges;
            }
        }
    };

    std::thread threads[] = {std::thread(writer), std::thread(poller), std::thread(reader)};
    std::this_thread::sleep_for(std::chrono::seconds(1)); // how long to stir, not a timing check
    stop = true;
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(failures, 0);
    EXPECT_GT(exchanges, 0);
}

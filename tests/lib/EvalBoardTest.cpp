#include "support/SimulatedFx2.hpp"

#include <korvan/EvalBoard.hpp>
#include <korvan/sim/SimulatedBoard.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using korvan::EvalBoard;
using korvan::sim::SimulatedBoard;
using korvan::sim::UsbFault;
using korvan::sim::UsbStep;
using namespace chip_tools::errcode;
using boost::property_tree::ptree;
using Lines = std::vector<std::string>;

namespace {

struct Board : ::testing::Test {
    std::shared_ptr<SimulatedBoard> sim = std::make_shared<SimulatedBoard>();
    EvalBoard board{"EvalBoard"};

    Board()
    {
        // A short absence after the download keeps each connecting test fast.
        sim->set_renumeration_delay(std::chrono::milliseconds(5));
        board.set_usb_backend(sim);
        EXPECT_EQ(board.initialize(simulated_board_config()), success);
    }

    // Hides board.connect() behind a check for success and drops the lines of the connect
    // sequence. Tests that look at that sequence call board.connect() directly.
    void connect()
    {
        ASSERT_EQ(board.connect(), success);
        sim->clear_journal();
    }

    // Runs after each test of the fixture, also after one ended by a failed ASSERT, and before the
    // board is destroyed.
    void TearDown() override { expect_no_violations(*sim); }
};

} // namespace

TEST_F(Board, ConnectLeavesDirectModeOffAndTheChipPoweredDown)
{
    ASSERT_EQ(board.connect(), success);
    // Only the bulk lines are compared here; the journal also holds the other steps of the
    // connect.
    EXPECT_EQ(lines_starting(sim->journal(), "bulk"), board_connect_exchanges());
    EXPECT_TRUE(sim->chip().power_down());
    EXPECT_FALSE(sim->chip().direct());
}

TEST_F(Board, ConnectStopsAtTheFirstFailingPinCommand)
{
    // The firmware-id question and the first pin go through.
    sim->inject_fault(UsbStep::bulk_out, UsbFault::error, 2);
    // Two transfers pass and the third, "06 00", fails. It is still in the journal, because the
    // simulation records an attempt before or despite its failure, and no further command follows
    // it.
    EXPECT_EQ(board.connect(), device_io_failed);
    EXPECT_EQ(
        lines_starting(sim->journal(), "bulk"),
        (Lines{"bulk out 01: 01", "bulk in 81: 1", "bulk out 01: 06 01", "bulk out 01: 06 00"}));
}

// What the board keeps of its pin commands is what the chip has: unknown before any and after
// a disconnect, the connect sequence's end after it, and the old level after a command that
// failed.
TEST_F(Board, PinsAreTheLevelsLastSentThatWentThrough)
{
    EXPECT_FALSE(board.pins().pwdn.has_value());
    EXPECT_FALSE(board.pins().direct.has_value());
    // Four transfers go through: the firmware-id question, direct 1, direct 0 and pwdn 1. The
    // fifth, pwdn 0, fails, so the board keeps pwdn at true and direct at false.
    sim->inject_fault(UsbStep::bulk_out, UsbFault::error, 4); // the connect's pwdn 0
    EXPECT_EQ(board.connect(), device_io_failed);
    EXPECT_EQ(board.pins().pwdn, true);
    EXPECT_EQ(board.pins().direct, false);

    // The connect that failed does not stand in the way of a new one, which runs the whole
    // sequence again.
    connect();
    EXPECT_EQ(board.set_pwdn(false), success);
    EXPECT_EQ(board.set_direct(true), success);
    // Without a count the fault hits the very next bulk transfer out.
    sim->inject_fault(UsbStep::bulk_out, UsbFault::error);
    EXPECT_EQ(board.set_pwdn(true), device_io_failed);
    sim->inject_fault(UsbStep::bulk_out, UsbFault::timeout);
    EXPECT_EQ(board.set_direct(false), device_io_failed);
    EXPECT_EQ(board.pins().pwdn, false);
    EXPECT_EQ(board.pins().direct, true);
    // The failed commands did not reach the chip, so the kept levels and the chip's own must still
    // agree.
    EXPECT_EQ(board.pins().pwdn, sim->chip().power_down());
    EXPECT_EQ(board.pins().direct, sim->chip().direct());

    EXPECT_EQ(board.disconnect(), success);
    EXPECT_FALSE(board.pins().pwdn.has_value());
    EXPECT_FALSE(board.pins().direct.has_value());
}

TEST_F(Board, CommandsWithoutReplySendTheirBytes)
{
    connect();
    EXPECT_EQ(board.set_pwdn(false), success);
    EXPECT_EQ(board.set_pwdn(true), success);
    EXPECT_EQ(board.set_direct(true), success);
    EXPECT_EQ(board.start_timer(true), success);
    EXPECT_EQ(board.start_func_test(true), success);
    EXPECT_EQ(board.start_func_test(false), success);
    EXPECT_EQ(board.fx2_suspend(), success);
    // A line names the endpoint and then the bytes in hex. The suspend command is the one that
    // goes to endpoint 02; the others use 01.
    EXPECT_EQ(sim->journal(),
              (Lines{"bulk out 01: 07 00", "bulk out 01: 07 01", "bulk out 01: 06 01",
                     "bulk out 01: 08 01", "bulk out 01: 10 01", "bulk out 01: 10 00",
                     "bulk out 02: bd"}));
    EXPECT_TRUE(sim->chip().direct());
    EXPECT_TRUE(sim->timer_running());
    EXPECT_TRUE(sim->suspended());
}

TEST_F(Board, SpiWordGoesOutLittleEndianWithoutItsTopByte)
{
    connect();
    unsigned int read = 0;
    // Replaces only the reply: the chip still takes in the word, as the next read shows. The bytes
    // AB CD EF are put together lowest first, giving 0xEFCDAB.
    sim->override_next_reply({0xAB, 0xCD, 0xEF});
    EXPECT_EQ(board.spi_wr(0x12345678, read), success);
    EXPECT_EQ(read, 0x00EFCDABu);
    // After the command byte 03 come 78, 56 and 34; the top byte 0x12 is not sent.
    EXPECT_EQ(sim->journal(), (Lines{"bulk out 01: 03 78 56 34", "bulk in 81: 3"}));

    // The chip shifts out the register the previous word wrote: 0x345678 is data 0x45678
    // for register 3.
    EXPECT_EQ(board.spi_rd(0x812345, read), success);
    EXPECT_EQ(read, 0x45678u);
    // A read sends a word too: 0x812345 puts 0x12345 into register 8.
    EXPECT_EQ(sim->chip().register_value(8), 0x12345u);
}

TEST_F(Board, RepliesAreDecoded)
{
    connect();
    sim->set_testmode(0x5A);
    unsigned char id = 0;
    unsigned char capacity = 0;
    char mode = 0;
    unsigned int count = 0;
    bool out = false;
    EXPECT_EQ(board.get_fw_id(id), success);
    EXPECT_EQ(id, SimulatedBoard::FIRMWARE_ID);
    EXPECT_EQ(board.get_spi_capacity(capacity), success);
    EXPECT_EQ(capacity, 24);
    EXPECT_EQ(board.get_testmode(mode), success);
    EXPECT_EQ(mode, 0x5A);
    // Six bytes are read but only the first four form the count, lowest first: 01 02 03 04 gives
    // 0x04030201.
    sim->override_next_reply({0x01, 0x02, 0x03, 0x04, 0x05, 0x06});
    EXPECT_EQ(board.get_timer_count(count), success);
    EXPECT_EQ(count, 0x04030201u);
    // A reply of 2 rather than 1 shows that the level is not tested for being exactly one.
    sim->override_next_reply({0x02});
    EXPECT_EQ(board.get_out(out), success);
    EXPECT_TRUE(out);
    sim->override_next_reply({0x00});
    EXPECT_EQ(board.get_out(out), success);
    EXPECT_FALSE(out);
    EXPECT_EQ(sim->journal(),
              (Lines{"bulk out 01: 01", "bulk in 81: 1", "bulk out 01: 02", "bulk in 81: 1",
                     "bulk out 01: 12", "bulk in 81: 1", "bulk out 01: 09", "bulk in 81: 6",
                     "bulk out 01: 05", "bulk in 81: 1", "bulk out 01: 05", "bulk in 81: 1"}));
}

TEST_F(Board, ShortRepliesFailAndLeaveTheOutputsAlone)
{
    connect();
    // The odd starting values 7 and 9 show whether a failed call wrote to its output.
    unsigned int read = 7;
    unsigned int count = 9;
    sim->override_next_reply({0x01, 0x02});
    EXPECT_EQ(board.spi_rd(0xB00000, read), device_io_failed);
    EXPECT_EQ(read, 7u);
    // Four bytes would be enough for the count, but the reply has to have all six.
    sim->override_next_reply({0x01, 0x02, 0x03, 0x04});
    EXPECT_EQ(board.get_timer_count(count), device_io_failed);
    EXPECT_EQ(count, 9u);
}

TEST_F(Board, FailedCommandReadsNoReply)
{
    connect();
    // The command itself times out, so no "bulk in" line may follow and id keeps its 3.
    sim->inject_fault(UsbStep::bulk_out, UsbFault::timeout);
    unsigned char id = 3;
    EXPECT_EQ(board.get_fw_id(id), device_io_failed);
    EXPECT_EQ(id, 3);
    EXPECT_EQ(sim->journal(), Lines{"bulk out 01: 01"});
}

TEST_F(Board, MemoryErrorListDecodesWholeRecordsOnly)
{
    connect();
    struct Case {
        std::vector<std::uint8_t> reply;
        unsigned int count;
    };
    // A record is four bytes: one byte, then an address with its highest byte first, so 05 01 02
    // 03 gives 5 and 0x010203. In the last case ten bytes hold two records and the two bytes left
    // over are dropped.
    const Case cases[] = {
        {{}, 0},
        {{0x05, 0x01, 0x02, 0x03, 0x06, 0x00, 0x10, 0x00}, 2},
        {{0x05, 0x01, 0x02, 0x03, 0x06, 0x00, 0x10, 0x00, 0xFF, 0xFF}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.size());
        sim->set_memory_errors(c.reply);
        // Starting at 99 makes sure that the empty list really writes a zero.
        unsigned int num = 99;
        EXPECT_EQ(board.get_memory_errors(num), success);
        EXPECT_EQ(num, c.count);
        // The call gets a bare pointer, so the array is given room for the largest list; count
        // starts at 99 and is overwritten with the number found.
        std::vector<EvalBoard::MemoryError> errors(EvalBoard::MAX_MEMORY_ERRORS);
        unsigned int count = 99;
        EXPECT_EQ(board.get_memory_errors(errors.data(), count), success);
        ASSERT_EQ(count, c.count);
        if (count == 2) {
            EXPECT_EQ(errors[0], EvalBoard::MemoryError(5, 0x010203));
            EXPECT_EQ(errors[1], EvalBoard::MemoryError(6, 0x001000));
        }
    }
    // The number in a "bulk in" line is the length asked for, not the length received: the first
    // reply was empty. 16384 bytes have room for 4096 records.
    EXPECT_EQ(lines_starting(sim->journal(), "bulk in").front(), "bulk in 82: 16384");
}

TEST_F(Board, IdsOfTheOpenBoard)
{
    connect();
    unsigned short vid = 0;
    unsigned short pid = 0;
    EXPECT_EQ(board.get_vid_pid(vid, pid), success);
    EXPECT_EQ(vid, 0x04B4);
    EXPECT_EQ(pid, 0x8613);
}

TEST_F(Board, ResetRestartsTheFx2)
{
    connect();
    EXPECT_EQ(board.reset(), success);
    // Writes 1 and then 0 to the same address: the 8051 is held in reset and then released, with
    // no new download.
    EXPECT_EQ(sim->journal(),
              (Lines{"control 40 a0 e600 0000: 01", "control 40 a0 e600 0000: 00"}));
}

TEST_F(Board, EveryCommandFailsBeforeConnectionAndSendsNothing)
{
    unsigned char byte = 0;
    char mode = 0;
    unsigned int word = 0;
    bool state = false;
    unsigned short id = 0;
    // One element is enough, since the call must fail before it writes a record.
    EvalBoard::MemoryError errors[1];
    // The fixture has initialized the board but not connected it, so each command has to be
    // refused before it reaches USB.
    const std::function<errcode_t()> commands[] = {
        [&] { return board.get_fw_id(byte); },
        [&] { return board.get_spi_capacity(byte); },
        [&] { return board.spi_wr(0, word); },
        [&] { return board.spi_rd(0, word); },
        [&] { return board.get_out(state); },
        [&] { return board.set_direct(true); },
        [&] { return board.set_pwdn(true); },
        [&] { return board.start_timer(true); },
        [&] { return board.get_timer_count(word); },
        [&] { return board.start_func_test(true); },
        [&] { return board.get_memory_errors(word); },
        [&] { return board.get_memory_errors(errors, word); },
        [&] { return board.get_testmode(mode); },
        [&] { return board.fx2_suspend(); },
        [&] { return board.get_vid_pid(id, id); },
    };
    for (std::size_t i = 0; i < std::size(commands); ++i)
        EXPECT_EQ(commands[i](), device_io_failed) << "command " << i;
    EXPECT_TRUE(sim->journal().empty());
}

TEST_F(Board, DisconnectClosesTheLink)
{
    connect();
    EXPECT_EQ(board.disconnect(), success);
    EXPECT_EQ(sim->journal(), (Lines{"release_interface 0", "close"}));
    bool state = false;
    // With the link closed, a command fails just as it does before the first connect.
    EXPECT_EQ(board.get_out(state), device_io_failed);
}

// After the download the board is looked for again and again until it answers, so a board that
// comes back early is used at once and one that comes back late is still found. The pause
// allowed is the default three seconds.
TEST(BoardReturn, IsFoundWheneverItComesBackWithinThePauseAllowed)
{
    for (const BoardReturn& c : board_returns()) {
        SCOPED_TRACE(c.what);
        // A fresh simulated board for each case keeps one case's firmware and journal out of the
        // next.
        auto sim = std::make_shared<SimulatedBoard>();
        sim->set_renumeration_delay(c.back_after);
        sim->set_reenumerates(c.returns);
        EvalBoard board("EvalBoard");
        board.set_usb_backend(sim);
        // The 0 stands for the default pause; the test below passes 60000 ms instead.
        ASSERT_EQ(board.initialize(simulated_board_config(0)), success);
        EXPECT_EQ(board.connect(), c.expected);
        EXPECT_EQ(board.is_open(), c.expected == success);
        if (c.expected == success) {
            EXPECT_EQ(board.firmware_id(), SimulatedBoard::FIRMWARE_ID);
            EXPECT_EQ(lines_starting(sim->journal(), "bulk"), board_connect_exchanges());
        }
        expect_no_violations(*sim);
        board.disconnect();
    }
}

// Even with a minute allowed, a board back after 50 ms is connected by the look that follows
// its return: the looks start before it is back and come one interval apart, never in a burst,
// and none waits for the whole pause.
TEST(BoardReturn, EarlyBoardIsLookedForOftenAndTakenAtItsReturn)
{
    using korvan::fx2::CypressFx2;
    constexpr std::chrono::milliseconds BACK_AFTER{50};
    auto sim = std::make_shared<SimulatedBoard>();
    sim->set_renumeration_delay(BACK_AFTER);
    EvalBoard board("EvalBoard");
    board.set_usb_backend(sim);
    std::vector<korvan::ConnectStage> stages;
    board.set_connect_progress([&](korvan::ConnectStage stage) { stages.push_back(stage); });
    ASSERT_EQ(board.initialize(simulated_board_config(60000)), success);
    EXPECT_EQ(board.connect(), success);
    EXPECT_EQ(stages, (std::vector<korvan::ConnectStage>{korvan::ConnectStage::loading_firmware,
                                                         korvan::ConnectStage::waiting_for_board,
                                                         korvan::ConnectStage::board_ready}));

    // The first open is the loader's; every later one is a look.
    Lines looks = lines_starting(sim->journal(), "open ");
    ASSERT_FALSE(looks.empty());
    looks.erase(looks.begin());
    ASSERT_GE(looks.size(), 2u) << "the board was looked for only once it was back";
    EXPECT_EQ(looks.back(), "open 04b4:8613");
    looks.pop_back();
    for (const std::string& look : looks)
        EXPECT_EQ(look, "open 04b4:8613 -> none");
    // Looks that find nothing fall within the board's absence, each an interval after the
    // previous one: more would be a burst, and a look at the deadline would be one of thousands.
    const auto at_most = static_cast<std::size_t>(
        (BACK_AFTER - CypressFx2::FIRST_LOOK) / CypressFx2::LOOK_INTERVAL + 1);
    EXPECT_LE(looks.size(), at_most);
    board.disconnect();
}

// An FX2 that has not left the bus yet opens like the board but does not answer: it is closed
// and looked for again, and the board that comes back is the one connected.
TEST(BoardReturn, OldDeviceStillOnTheBusIsNotTakenForTheBoard)
{
    auto sim = std::make_shared<SimulatedBoard>();
    // The old device stays on the bus much longer than the 50 ms return delay, so the first looks
    // can meet it.
    sim->set_departure_delay(std::chrono::milliseconds(500));
    sim->set_renumeration_delay(std::chrono::milliseconds(50));
    EvalBoard board("EvalBoard");
    board.set_usb_backend(sim);
    ASSERT_EQ(board.initialize(simulated_board_config(0)), success);
    ASSERT_EQ(board.connect(), success);
    // At least one look found the device on its way out and asked it in vain.
    const Lines asked = lines_starting(sim->journal(), "bulk out 01: 01");
    // A lower bound only, since the number of looks depends on timing: at least one question to
    // the old device and one to the board that answered.
    EXPECT_GE(asked.size(), 2u);
    unsigned char id = 0;
    // A reply now proves that the open handle belongs to the returned board and not to the one
    // that left.
    EXPECT_EQ(board.get_fw_id(id), success);
    EXPECT_EQ(id, SimulatedBoard::FIRMWARE_ID);
    expect_no_violations(*sim);
    board.disconnect();
}

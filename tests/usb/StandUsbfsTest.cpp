/*
 * Runs the whole bench, from the shipped configuration down to the simulated chip, with libusb
 * talking to a board on the emulated bus. A call on Stand passes through its EvalBoard and the FX2
 * link to the simulator, whose journal and chip state the tests compare with the values returned.
 * Stand is a single instance shared by the fixture's tests, so they configure and connect it anew
 * and the fixture disconnects it afterwards. The last test uses an EvalBoard of its own instead.
 */
#include "UsbfsBoard.hpp"
#include "UsbfsBus.hpp"
#include "UsbfsSupport.hpp"
#include "support/SimulatedFx2.hpp"

#include <korvan/EvalBoard.hpp>
#include <korvan/Stand.hpp>
#include <korvan/sim/SimulatedBoard.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using korvan::EvalBoard;
using korvan::Stand;
using korvan::sim::SimulatedBoard;
using namespace chip_tools::errcode;
using boost::property_tree::ptree;
using Lines = std::vector<std::string>;

namespace {

// The shipped configuration, pointed at the simulator's firmware with a short pause.
ptree usbfs_stand_config()
{
    ptree tree;
    // EXPECT, because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ(Stand::read_configuration(std::string(KORVAN_CONFIG_DIR) + "/Stand.xml", tree),
              success);
    // put replaces these two attributes in the tree; the other settings stay as shipped.
    tree.put("stand.EvalBoard.fx2.<xmlattr>.HexfileName", korvan::sim::firmware_path());
    tree.put("stand.EvalBoard.fx2.<xmlattr>.RenumerationDelay", LIBRARY_PAUSE_MS);
    return tree;
}

// The bench as the program has it, on libusb, with the simulated board on the emulated bus.
struct UsbfsStand : ::testing::Test {
    UsbfsBus& bus = UsbfsBus::instance(); // before anything initialises libusb
    std::shared_ptr<SimulatedBoard> sim = make_usbfs_board();
    UsbfsBoard usb{sim};
    Stand& stand = *Stand::instance();

    // The stand outlives the fixture, so its link is closed here, in the destructor's body, while
    // usb and sim still exist.
    ~UsbfsStand() override { stand.disconnect(); }

    void connect()
    {
        ASSERT_EQ(stand.configure(usbfs_stand_config()), success);
        ASSERT_EQ(stand.connect(), success);
        sim->clear_journal();
    }

    // Runs before the destructor disconnects, so the checks cover the traffic up to the end of the
    // test body, not the closing.
    void TearDown() override
    {
        expect_no_violations(*sim);
        expect_all_requests_known(usb);
    }
};

} // namespace

TEST_F(UsbfsStand, ConnectsFromTheConfigurationAndSendsThePinSequence)
{
    ASSERT_EQ(stand.configure(usbfs_stand_config()), success);
    EXPECT_EQ(stand.connect(), success);
    const Lines journal = sim->journal();
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.front(), "open 04b4:8613");
    // Just the bulk lines are compared here; the download goes over control transfers.
    EXPECT_EQ(lines_starting(journal, "bulk"), board_connect_exchanges());
    EXPECT_EQ(usb.device_numbers().size(), 2u);
    EXPECT_TRUE(sim->chip().power_down());
    EXPECT_FALSE(sim->chip().direct());
}

TEST_F(UsbfsStand, RegistersRoundTripThroughTheChip)
{
    connect();
    unsigned int read = 0;
    EXPECT_EQ(stand.write_register(4, 0x54321, read), success);
    EXPECT_EQ(read, 0x54321u);
    EXPECT_EQ(sim->chip().register_value(4), 0x54321u);

    sim->clear_journal();
    // Set in the chip directly, so the value read can come only from the device and not from an
    // earlier write.
    sim->chip().set_register_value(2, 0x2A2A2);
    EXPECT_EQ(stand.read_register(2, read), success);
    EXPECT_EQ(read, 0x2A2A2u);
    // Two words go out, low byte first: 0xE00002, with register number 2 in its low byte, then
    // 0xB00000. A three-byte reply is read after each.
    EXPECT_EQ(sim->journal(), (Lines{"bulk out 01: 04 02 00 e0", "bulk in 81: 3",
                                     "bulk out 01: 04 00 00 b0", "bulk in 81: 3"}));
}

TEST_F(UsbfsStand, OutPinAndMemoryErrorListDecode)
{
    connect();
    bool out = false;
    // Replaces the reply to the next command, so it is set again before the second call.
    sim->override_next_reply({0x02});
    EXPECT_EQ(stand.board.get_out(out), success);
    EXPECT_TRUE(out);
    sim->override_next_reply({0x00});
    EXPECT_EQ(stand.board.get_out(out), success);
    EXPECT_FALSE(out);

    // Two records and a stray byte, in one short read of the list's full length.
    sim->set_memory_errors({0x01, 0x00, 0x00, 0x02, 0xAB, 0x12, 0x34, 0x56, 0x07});
    // A record is four bytes, a leading byte and then a 24-bit number, high byte first: AB 12 34
    // 56 gives 0xAB and 0x123456. Nine bytes make two records, and the 0x07 left over is dropped.
    unsigned int count = 0;
    EXPECT_EQ(stand.get_memory_errors(count), success);
    EXPECT_EQ(count, 2u);
    EvalBoard::MemoryError errors[EvalBoard::MAX_MEMORY_ERRORS];
    EXPECT_EQ(stand.get_memory_errors(errors, count), success);
    ASSERT_EQ(count, 2u);
    EXPECT_EQ(errors[0], EvalBoard::MemoryError(0x01, 0x000002));
    EXPECT_EQ(errors[1], EvalBoard::MemoryError(0xAB, 0x123456));
    // Both calls read the list from the board, asking for 16384 bytes, room for 4096 records,
    // however few there are.
    EXPECT_EQ(lines_starting(sim->journal(), "bulk in 82"),
              (Lines{"bulk in 82: 16384", "bulk in 82: 16384"}));
}

// The same looks for the board as through the seam, with libusb finding the board that comes
// back on the emulated bus under a new device number. The pause allowed is the default.
TEST(UsbfsBoardReturn, IsFoundWheneverItComesBackWithinThePauseAllowed)
{
    // There is no fixture here to create the bus before libusb is initialised.
    UsbfsBus::instance();
    for (const BoardReturn& c : board_returns()) {
        SCOPED_TRACE(c.what);
        auto sim = make_usbfs_board();
        // Both are set before the board is plugged in and connected, since they govern its return
        // after the download.
        sim->set_renumeration_delay(c.back_after);
        sim->set_reenumerates(c.returns);
        UsbfsBoard usb(sim);
        EvalBoard board("EvalBoard");
        ASSERT_EQ(board.initialize(simulated_board_config(0)), success);
        EXPECT_EQ(board.connect(), c.expected);
        if (c.expected == success) {
            EXPECT_EQ(board.firmware_id(), SimulatedBoard::FIRMWARE_ID);
            // Still the connect's exchanges alone, so firmware_id() above sent nothing of its own.
            EXPECT_EQ(lines_starting(sim->journal(), "bulk"), board_connect_exchanges());
            EXPECT_EQ(usb.device_numbers().size(), 2u);
        }
        // Called after failed connects as well, so that the checks below see the link already
        // given up.
        board.disconnect();
        expect_no_violations(*sim);
        expect_all_requests_known(usb);
    }
}

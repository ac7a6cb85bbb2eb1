#include "TwoUsbfsBoards.hpp"
#include "UsbfsSupport.hpp"
#include "support/ChildProcess.hpp"
#include "support/SimulatedFx2.hpp"
#include "support/WaitUntil.hpp"

#include <korvan/EvalBoard.hpp>
#include <korvan/sim/SimulatedBoard.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

using korvan::EvalBoard;
using korvan::fx2::UsbDeviceInfo;
using korvan::sim::SimulatedBoard;
using namespace chip_tools::errcode;
using Lines = std::vector<std::string>;

namespace {

// Each board stays away past the library's first look, while the other is on the bus: a look
// anywhere but at the chosen board's port would find the other board.
constexpr std::chrono::milliseconds AWAY_PAST_THE_FIRST_LOOK{LIBRARY_PAUSE_MS * 2};
constexpr int PATIENT_PAUSE_MS = LIBRARY_PAUSE_MS * 10;

void configure(EvalBoard& board, const std::string& choice)
{
    boost::property_tree::ptree config = simulated_board_config(PATIENT_PAUSE_MS);
    config.put("EvalBoard.fx2.<xmlattr>.Board", choice);
    ASSERT_EQ(board.initialize(config), success);
}

// The board's bulk traffic: its connect, then one SPI word and its reply.
Lines bulk_of_connect_and_word(const std::string& word_bytes)
{
    Lines lines = board_connect_exchanges();
    lines.push_back("bulk out 01: 03 " + word_bytes);
    lines.push_back("bulk in 81: 3");
    return lines;
}

} // namespace

TEST_F(TwoUsbfsBoards, EachIsDownloadedAndConnectedByItsOwnChoiceWithoutCrossTalk)
{
    first->set_renumeration_delay(AWAY_PAST_THE_FIRST_LOOK);
    second->set_renumeration_delay(AWAY_PAST_THE_FIRST_LOOK);
    EvalBoard by_path("EvalBoard");
    EvalBoard by_serial("EvalBoard");
    configure(by_path, "1-1");
    configure(by_serial, "ABC123");

    ASSERT_EQ(by_path.connect(), success);
    // Found by port path, the first board was the only one opened, its serial never read.
    EXPECT_TRUE(second->journal().empty()) << ::testing::PrintToString(second->journal());
    const Lines first_connected = first->journal();
    ASSERT_EQ(by_serial.connect(), success);
    // The second has no serial to read: the search for the serial does not open it.
    EXPECT_EQ(first->journal(), first_connected);

    unsigned read = 0;
    ASSERT_EQ(by_path.spi_wr(0x411111, read), success);
    ASSERT_EQ(by_serial.spi_wr(0x422222, read), success);
    EXPECT_EQ(first->chip().register_value(4), 0x11111u);
    EXPECT_EQ(second->chip().register_value(4), 0x22222u);
    EXPECT_EQ(lines_starting(first->journal(), "bulk"), bulk_of_connect_and_word("11 11 41"));
    EXPECT_EQ(lines_starting(second->journal(), "bulk"), bulk_of_connect_and_word("22 22 42"));

    // One download each, into its own RAM.
    Lines download = {"control 40 a0 e600 0000: 01"};
    const Lines records = firmware_records();
    download.insert(download.end(), records.begin(), records.end());
    download.push_back("control 40 a0 e600 0000: 00");
    EXPECT_EQ(lines_starting(first->journal(), "control 40"), download);
    EXPECT_EQ(lines_starting(second->journal(), "control 40"), download);
    // Each re-enumerated once, at its own port.
    EXPECT_EQ(first_usb->device_numbers().size(), 2u);
    EXPECT_EQ(second_usb->device_numbers().size(), 2u);
}

TEST_F(TwoUsbfsBoards, ListingNamesEachBoardByItsPortAndSerial)
{
    EvalBoard board("EvalBoard");
    ASSERT_EQ(board.initialize(simulated_board_config(LIBRARY_PAUSE_MS)), success);
    std::vector<UsbDeviceInfo> boards;
    ASSERT_EQ(board.list_boards(boards), success);
    ASSERT_EQ(boards.size(), 2u);
    EXPECT_EQ(boards[0].port_path, "1-1");
    EXPECT_EQ(boards[0].address, first_usb->device_numbers().back());
    EXPECT_EQ(boards[0].serial, "");
    EXPECT_EQ(boards[1].port_path, "1-4.2");
    EXPECT_EQ(boards[1].address, second_usb->device_numbers().back());
    EXPECT_EQ(boards[1].serial, "ABC123");
    for (const UsbDeviceInfo& found : boards) {
        EXPECT_EQ(found.bus, 1);
        EXPECT_EQ(korvan::fx2::usb_ids_text(found.vid, found.pid), "04b4:8613");
    }
    // Only the board with a serial was opened, to read it.
    EXPECT_TRUE(first->journal().empty());
    EXPECT_TRUE(wait_until([&] { return second->open_handles() == 0; }));
}

// The program lists what libusb finds on the emulated bus, the serial read through usbfs.
TEST_F(TwoUsbfsBoards, KorvanRunListsTheBoards)
{
    ChildProcess run(bus.child_command(
        {KORVAN_RUN, "--list-boards", "--config", std::string(KORVAN_CONFIG_DIR) + "/Stand.xml"}));
    const ChildProcess::Result result = run.finish();
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, listing()) << result.err;
    EXPECT_TRUE(first->journal().empty());
}

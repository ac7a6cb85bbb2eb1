#include "BoardFixture.hpp"

#include <string>

namespace {

using korvan::fx2::UsbHandle;
using korvan::sim::SimulatedBoard;
using namespace korvan::sim::testing;
using Strings = std::vector<std::string>;

TEST(BoardJournal, RecordsTheExchangesWithTheFirmware)
{
    SimulatedBoard board;
    UsbHandle* handle = bring_up(board);
    ASSERT_NE(handle, nullptr);
    board.clear_journal();
    int result = 0;
    send(board, handle, {0x03, 0x78, 0x56, 0x34});
    read(board, handle, 3, result);
    send(board, handle, {0x11});
    read(board, handle, 0x4000, result, EP_LIST);
    unsigned char suspend = 0xBD;
    board.bulk_transfer(handle, EP_SUSPEND, &suspend, 1, nullptr, TIMEOUT_MS);
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    board.get_vid_pid(handle, vid, pid);
    board.close(handle);

    EXPECT_EQ(board.journal(), (Strings{
                                   "bulk out 01: 03 78 56 34",
                                   "bulk in 81: 3",
                                   "bulk out 01: 11",
                                   "bulk in 82: 16384",
                                   "bulk out 02: bd",
                                   "get_vid_pid",
                                   "close",
                               }));
    EXPECT_TRUE(board.violations().empty());
}

TEST(BoardJournal, RecordsTheConnectionSequence)
{
    SimulatedBoard board;
    board.set_renumeration_delay(std::chrono::milliseconds(0));
    EXPECT_EQ(board.open_device_with_vid_pid(0x1234, 0xABCD), nullptr);
    UsbHandle* handle = open_configured(board);
    ASSERT_NE(handle, nullptr);
    board.reset_device(handle);
    cpucs(board, handle, 0x01);
    load(board, handle, 0x0080, {0x75, 0x81, 0x5F});
    board.control_transfer(handle, 0x40, 0xA0, 0x0100, 0, nullptr, 0, TIMEOUT_MS);
    cpucs(board, handle, 0x00);
    // Calls that fail are recorded too: this handle went stale with the download.
    EXPECT_EQ(board.release_interface(handle, 0), LIBUSB_ERROR_NO_DEVICE);
    board.close(handle);

    EXPECT_EQ(board.journal(), (Strings{
                                   "open 1234:abcd -> none",
                                   "open 04b4:8613",
                                   "set_configuration 1",
                                   "claim_interface 0",
                                   "set_interface_alt_setting 0 0",
                                   "reset_device",
                                   "control 40 a0 e600 0000: 01",
                                   "control 40 a0 0080 0000: 75 81 5f",
                                   "control 40 a0 0100 0000",
                                   "control 40 a0 e600 0000: 00",
                                   "release_interface 0",
                                   "close",
                               }));
    board.clear_journal();
    EXPECT_TRUE(board.journal().empty());
    EXPECT_TRUE(board.violations().empty());
}

} // namespace

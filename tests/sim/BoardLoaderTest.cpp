#include "BoardFixture.hpp"

#include <chip_tools/ucf_tools/A51_Memory.hpp>

#include <string>

namespace {

using korvan::fx2::UsbHandle;
using korvan::sim::firmware_path;
using korvan::sim::SimulatedBoard;
using namespace korvan::sim::testing;
using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;

constexpr auto VID = SimulatedBoard::VID;
constexpr auto PID = SimulatedBoard::PID;

int ask_ids(SimulatedBoard& board, UsbHandle* handle)
{
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    return board.get_vid_pid(handle, vid, pid);
}

int send_fw_id(SimulatedBoard& board, UsbHandle* handle)
{
    unsigned char command = 0x01;
    int transferred = 0;
    return board.bulk_transfer(handle, EP_COMMAND, &command, 1, &transferred, TIMEOUT_MS);
}

// Every backend call that takes a handle, for checking that all of them treat it alike.
struct HandleCall {
    const char* name;
    std::function<int(SimulatedBoard&, UsbHandle*)> call;
};

const HandleCall HANDLE_CALLS[] = {
    {"reset_device", [](SimulatedBoard& b, UsbHandle* h) { return b.reset_device(h); }},
    {"set_configuration",
     [](SimulatedBoard& b, UsbHandle* h) { return b.set_configuration(h, 1); }},
    {"claim_interface", [](SimulatedBoard& b, UsbHandle* h) { return b.claim_interface(h, 0); }},
    {"release_interface",
     [](SimulatedBoard& b, UsbHandle* h) { return b.release_interface(h, 0); }},
    {"set_interface_alt_setting",
     [](SimulatedBoard& b, UsbHandle* h) { return b.set_interface_alt_setting(h, 0, 0); }},
    {"control_transfer", [](SimulatedBoard& b, UsbHandle* h) { return cpucs(b, h, 0x01); }},
    {"bulk_transfer out", send_fw_id},
    {"bulk_transfer in",
     [](SimulatedBoard& b, UsbHandle* h) {
         unsigned char reply = 0;
         int transferred = 0;
         return b.bulk_transfer(h, EP_REPLY, &reply, 1, &transferred, TIMEOUT_MS);
     }},
    {"get_vid_pid", ask_ids},
};

TEST(BoardLoader, OpensWithItsOwnIdsWhilePresent)
{
    SimulatedBoard board;
    UsbHandle* first = board.open_device_with_vid_pid(VID, PID);
    UsbHandle* second = board.open_device_with_vid_pid(VID, PID);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(first, second);
    EXPECT_EQ(board.open_device_with_vid_pid(VID, 0x1004), nullptr);
    EXPECT_EQ(board.open_device_with_vid_pid(0x1234, PID), nullptr);
    EXPECT_EQ(board.open_handles(), 2);

    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    EXPECT_EQ(board.get_vid_pid(first, vid, pid), 0);
    EXPECT_EQ(vid, VID);
    EXPECT_EQ(pid, PID);
    EXPECT_FALSE(board.firmware_running());

    board.close(first);
    board.close(second);
    EXPECT_EQ(board.open_handles(), 0);
    board.set_present(false);
    EXPECT_EQ(board.open_device_with_vid_pid(VID, PID), nullptr);
    EXPECT_TRUE(board.violations().empty());
}

TEST(BoardLoader, DownloadOfTheShippedImageTakesTheBoardOffTheBus)
{
    chip_tools::ucf_tools::A51HexReader image;
    ASSERT_EQ(image.open(firmware_path()), chip_tools::errcode::success);
    ASSERT_FALSE(image.empty());

    SimulatedBoard board; // the real three seconds away: long enough to look at the gap
    UsbHandle* handle = open_configured(board);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(cpucs(board, handle, 0x01), 1);
    for (const auto& [address, bytes] : image) {
        ASSERT_LE(address + bytes.size(), SimulatedBoard::RAM_SIZE);
        EXPECT_EQ(load(board, handle, static_cast<std::uint16_t>(address), bytes),
                  static_cast<int>(bytes.size()));
    }
    EXPECT_EQ(cpucs(board, handle, 0x00), 1);

    for (const auto& [address, bytes] : image)
        EXPECT_EQ(board.ram(static_cast<std::uint16_t>(address), bytes.size()), bytes);
    EXPECT_EQ(board.open_device_with_vid_pid(VID, PID), nullptr);
    EXPECT_FALSE(board.firmware_running());
    for (const HandleCall& call : HANDLE_CALLS)
        EXPECT_EQ(call.call(board, handle), LIBUSB_ERROR_NO_DEVICE) << call.name;
    board.close(handle);
    EXPECT_EQ(board.open_handles(), 0);
    EXPECT_TRUE(board.violations().empty());
}

TEST(BoardLoader, ComesBackRunningTheFirmwareAfterTheDelay)
{
    SimulatedBoard board;
    board.set_renumeration_delay(std::chrono::milliseconds(20));
    UsbHandle* loader = open_configured(board);
    ASSERT_NE(loader, nullptr);
    ASSERT_EQ(download(board, loader), 1);
    board.close(loader);

    UsbHandle* handle = nullptr;
    ASSERT_TRUE(wait_for([&] {
        handle = board.open_device_with_vid_pid(VID, PID);
        return handle != nullptr;
    }));
    EXPECT_TRUE(board.firmware_running());
    EXPECT_EQ(board.ram(0, 3), (Bytes{0x02, 0x00, 0x80}));
    ASSERT_EQ(board.claim_interface(handle, 0), 0);
    unsigned char command = 0x01;
    int transferred = 0;
    EXPECT_EQ(board.bulk_transfer(handle, EP_COMMAND, &command, 1, &transferred, TIMEOUT_MS), 0);
    unsigned char id = 0;
    EXPECT_EQ(board.bulk_transfer(handle, EP_REPLY, &id, 1, &transferred, TIMEOUT_MS), 0);
    EXPECT_EQ(id, SimulatedBoard::FIRMWARE_ID);
    EXPECT_TRUE(board.violations().empty());
}

TEST(BoardLoader, BoardThatNeverReenumeratesStaysAway)
{
    SimulatedBoard board;
    board.set_renumeration_delay(std::chrono::milliseconds(0));
    board.set_reenumerates(false);
    UsbHandle* loader = open_configured(board);
    ASSERT_EQ(download(board, loader), 1);
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_EQ(board.open_device_with_vid_pid(VID, PID), nullptr);
    EXPECT_FALSE(board.firmware_running());
}

TEST(BoardLoader, RestartWithoutFirmwareStaysInTheLoaderOnTheBus)
{
    SimulatedBoard board;
    UsbHandle* handle = open_configured(board);
    ASSERT_NE(handle, nullptr);
    EXPECT_EQ(cpucs(board, handle, 0x01), 1);
    EXPECT_EQ(cpucs(board, handle, 0x00), 1);
    EXPECT_FALSE(board.firmware_running());
    EXPECT_EQ(ask_ids(board, handle), 0); // the same handle is still live
    // Nothing serves the bulk endpoints without firmware.
    EXPECT_EQ(send_fw_id(board, handle), LIBUSB_ERROR_PIPE);
    EXPECT_TRUE(board.violations().empty());
}

using BoardRestart = RunningBoard;

TEST_F(BoardRestart, PlainRestartRestartsTheFirmwareInPlace)
{
    ASSERT_EQ(send({0x06, 0x01}), 0);
    ASSERT_EQ(send({0x07, 0x01}), 0);
    ASSERT_EQ(send({0x08, 0x01}), 0);
    ASSERT_EQ(send({0x10, 0x01}), 0);
    ASSERT_EQ(send({0x01}), 0); // its reply is left unread

    EXPECT_EQ(cpucs(board, handle, 0x01), 1);
    EXPECT_FALSE(board.firmware_running());
    EXPECT_EQ(send({0x02}), LIBUSB_ERROR_PIPE);
    EXPECT_EQ(cpucs(board, handle, 0x00), 1);

    EXPECT_TRUE(board.firmware_running());
    EXPECT_FALSE(board.timer_running());
    EXPECT_FALSE(board.func_test_running());
    EXPECT_TRUE(board.chip().direct());
    EXPECT_TRUE(board.chip().power_down());
    int result = 0;
    EXPECT_TRUE(read(1, result).empty());
    EXPECT_EQ(result, LIBUSB_ERROR_TIMEOUT);
    EXPECT_EQ(board.violations(), Strings{"reply read on 0x81 with no command pending"});
    EXPECT_EQ(exchange({0x01}, 1), Bytes{SimulatedBoard::FIRMWARE_ID});
}

TEST_F(BoardRestart, SecondDownloadLeavesHandlesStale)
{
    ASSERT_EQ(download(board, handle), 1);
    for (const HandleCall& call : HANDLE_CALLS)
        EXPECT_EQ(call.call(board, handle), LIBUSB_ERROR_NO_DEVICE) << call.name;
    board.close(handle);
    EXPECT_TRUE(board.violations().empty());
    EXPECT_EQ(board.open_handles(), 0);
    EXPECT_NE(open_configured(board), nullptr); // back at once: no delay here
}

TEST_F(BoardRestart, UnplugAndReplugGivesAFreshLoader)
{
    board.set_present(false);
    EXPECT_EQ(board.open_device_with_vid_pid(VID, PID), nullptr);
    EXPECT_EQ(ask_ids(board, handle), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_FALSE(board.firmware_running());

    board.set_present(true);
    UsbHandle* fresh = open_configured(board);
    ASSERT_NE(fresh, nullptr);
    EXPECT_FALSE(board.firmware_running());
    EXPECT_EQ(board.ram(0, 3), (Bytes{0, 0, 0}));
    EXPECT_EQ(ask_ids(board, handle), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_TRUE(board.violations().empty());
}

struct LoaderCase {
    const char* name;
    std::uint8_t request_type;
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
    Bytes bytes;
    int result;
    const char* violation; // empty when the loader takes the write
};

const LoaderCase LOADER_CASES[] = {
    {"last 16 bytes of RAM", 0x40, 0xA0, 0x3FF0, 0, Bytes(16, 0x5A), 16, ""},
    {"first address past RAM",
     0x40,
     0xA0,
     0x4000,
     0,
     {0x00},
     LIBUSB_ERROR_PIPE,
     "loader write of 1 bytes at 0x4000 beyond RAM"},
    {"write across the end of RAM",
     0x40,
     0xA0,
     0x3FFF,
     0,
     {0x01, 0x02},
     LIBUSB_ERROR_PIPE,
     "loader write of 2 bytes at 0x3fff beyond RAM"},
    {"CPUCS takes one byte",
     0x40,
     0xA0,
     0xE600,
     0,
     {0x01, 0x00},
     LIBUSB_ERROR_PIPE,
     "CPUCS write of 2 bytes"},
    {"CPUCS byte other than hold or run",
     0x40,
     0xA0,
     0xE600,
     0,
     {0x02},
     LIBUSB_ERROR_PIPE,
     "CPUCS write of 0x02"},
    {"another vendor request",
     0x40,
     0xA1,
     0x0000,
     0,
     {0x00},
     LIBUSB_ERROR_PIPE,
     "control request 40 a1 0000 0000 is not the loader's"},
    {"device-to-host",
     0xC0,
     0xA0,
     0x0000,
     0,
     {0x00},
     LIBUSB_ERROR_PIPE,
     "control request c0 a0 0000 0000 is not the loader's"},
    {"non-zero index",
     0x40,
     0xA0,
     0x0000,
     1,
     {0x00},
     LIBUSB_ERROR_PIPE,
     "control request 40 a0 0000 0001 is not the loader's"},
};

TEST(BoardLoader, TakesOnlyWhatTheLoaderCanTake)
{
    for (const LoaderCase& c : LOADER_CASES) {
        SCOPED_TRACE(c.name);
        SimulatedBoard board;
        UsbHandle* handle = open_configured(board);
        ASSERT_NE(handle, nullptr);
        Bytes bytes = c.bytes;
        EXPECT_EQ(board.control_transfer(handle, c.request_type, c.request, c.value, c.index,
                                         bytes.data(), static_cast<std::uint16_t>(bytes.size()),
                                         TIMEOUT_MS),
                  c.result);
        const Strings expected = *c.violation ? Strings{c.violation} : Strings{};
        EXPECT_EQ(board.violations(), expected);
        if (!*c.violation) {
            EXPECT_EQ(board.ram(c.value, bytes.size()), bytes);
        }
    }
}

struct SetupCase {
    const char* name;
    std::function<int(SimulatedBoard&, UsbHandle*)> call;
    const char* violation;
};

const SetupCase SETUP_CASES[] = {
    {"configuration 2", [](SimulatedBoard& b, UsbHandle* h) { return b.set_configuration(h, 2); },
     "set_configuration 2: no such setting"},
    {"interface 1", [](SimulatedBoard& b, UsbHandle* h) { return b.claim_interface(h, 1); },
     "claim_interface 1: no such setting"},
    {"release of interface 1",
     [](SimulatedBoard& b, UsbHandle* h) { return b.release_interface(h, 1); },
     "release_interface 1: no such setting"},
    {"alternate setting 1",
     [](SimulatedBoard& b, UsbHandle* h) { return b.set_interface_alt_setting(h, 0, 1); },
     "set_interface_alt_setting 0 1: no such setting"},
    {"alternate setting of interface 1",
     [](SimulatedBoard& b, UsbHandle* h) { return b.set_interface_alt_setting(h, 1, 0); },
     "set_interface_alt_setting 1 0: no such setting"},
};

TEST(BoardLoader, SetupRequestsKnowOnlyTheBoardsNumbers)
{
    for (const SetupCase& c : SETUP_CASES) {
        SCOPED_TRACE(c.name);
        SimulatedBoard board;
        UsbHandle* handle = board.open_device_with_vid_pid(VID, PID);
        EXPECT_EQ(c.call(board, handle), LIBUSB_ERROR_NOT_FOUND);
        EXPECT_EQ(board.violations(), Strings{c.violation});
    }
    SimulatedBoard board;
    UsbHandle* handle = board.open_device_with_vid_pid(VID, PID);
    EXPECT_EQ(board.reset_device(handle), 0);
    EXPECT_EQ(board.set_configuration(handle, 1), 0);
    EXPECT_EQ(board.claim_interface(handle, 0), 0);
    EXPECT_EQ(board.set_interface_alt_setting(handle, 0, 0), 0);
    EXPECT_EQ(board.release_interface(handle, 0), 0);
    EXPECT_TRUE(board.violations().empty());
}

TEST_F(BoardRestart, BulkTransfersNeedTheInterfaceClaimed)
{
    ASSERT_EQ(board.release_interface(handle, 0), 0);
    EXPECT_EQ(send({0x01}), LIBUSB_ERROR_IO);
    EXPECT_EQ(board.violations(), Strings{"bulk transfer on 0x01 with interface 0 not claimed"});
    ASSERT_EQ(board.claim_interface(handle, 0), 0);
    EXPECT_EQ(exchange({0x01}, 1), Bytes{SimulatedBoard::FIRMWARE_ID});
    EXPECT_EQ(board.violations().size(), 1u);
}

TEST(BoardLoader, MisusedHandlesAreNoted)
{
    SimulatedBoard board;
    UsbHandle* handle = board.open_device_with_vid_pid(VID, PID);
    int stranger = 0;
    UsbHandle* unknown = reinterpret_cast<UsbHandle*>(&stranger);

    board.close(handle);
    board.close(handle);
    EXPECT_EQ(ask_ids(board, handle), LIBUSB_ERROR_NO_DEVICE);
    EXPECT_EQ(ask_ids(board, unknown), LIBUSB_ERROR_INVALID_PARAM);
    board.close(unknown);
    board.close(nullptr);
    EXPECT_EQ(board.violations(), (Strings{
                                      "close of a handle already closed",
                                      "get_vid_pid on a closed handle",
                                      "get_vid_pid on an unknown handle",
                                      "close of an unknown handle",
                                      "close of an unknown handle",
                                  }));
}

} // namespace

#include "BoardFixture.hpp"

#include <korvan/sim/SimulatedBus.hpp>

#include <memory>
#include <string>

namespace {

using korvan::fx2::UsbDeviceInfo;
using korvan::fx2::UsbHandle;
using korvan::sim::SimulatedBoard;
using korvan::sim::SimulatedBus;
using namespace korvan::sim::testing;
using Strings = std::vector<std::string>;
using Bytes = std::vector<std::uint8_t>;

std::shared_ptr<SimulatedBoard> board_at(const std::string& port_path)
{
    auto board = std::make_shared<SimulatedBoard>();
    board->set_port_path(port_path);
    return board;
}

TEST(SimulatedBus, EachHandleReachesOnlyTheBoardThatGaveItOut)
{
    auto first = board_at("1-1");
    auto second = board_at("1-4.2");
    SimulatedBus bus;
    ASSERT_TRUE(bus.attach(first));
    ASSERT_TRUE(bus.attach(second));
    EXPECT_FALSE(bus.attach(board_at("1-4.2"))); // the port is taken

    UsbHandle* handle = nullptr;
    EXPECT_EQ(bus.open_at("1-9", handle), LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(handle, nullptr);
    ASSERT_EQ(bus.open_at("1-4.2", handle), LIBUSB_SUCCESS);
    EXPECT_EQ(bus.set_configuration(handle, 1), LIBUSB_SUCCESS);
    EXPECT_EQ(bus.claim_interface(handle, 0), LIBUSB_SUCCESS);
    bus.close(handle);
    EXPECT_TRUE(first->journal().empty());
    EXPECT_EQ(second->journal(),
              (Strings{"open at 1-4.2", "set_configuration 1", "claim_interface 0", "close"}));

    // By ids, the first board on the bus in the order attached.
    second->clear_journal();
    UsbHandle* by_ids = bus.open_device_with_vid_pid(SimulatedBoard::VID, SimulatedBoard::PID);
    ASSERT_NE(by_ids, nullptr);
    EXPECT_EQ(first->journal(), Strings{"open 04b4:8613"});
    first->set_present(false);
    bus.close(by_ids);
    ASSERT_NE(bus.open_device_with_vid_pid(SimulatedBoard::VID, SimulatedBoard::PID), nullptr);
    EXPECT_EQ(second->journal(), Strings{"open 04b4:8613"});

    // A handle no board gave out reaches none of them.
    int unknown = 0;
    EXPECT_EQ(bus.reset_device(reinterpret_cast<UsbHandle*>(&unknown)), LIBUSB_ERROR_INVALID_PARAM);
    EXPECT_EQ(second->journal(), Strings{"open 04b4:8613"});
    EXPECT_TRUE(first->violations().empty());
    EXPECT_TRUE(second->violations().empty());
}

// What the host reads with libusb_get_string_descriptor_ascii: the language list, then the
// serial in that language.
TEST(SimulatedBoardStrings, AnswerTheSerialAndNoOtherString)
{
    struct Case {
        const char* what;
        std::string serial;
        std::uint16_t value; // descriptor type 3 in the high byte, the index in the low one
        std::uint16_t length;
        int result;
        Bytes received;
    };
    const Case cases[] = {
        {"languages", "", 0x0300, 255, 4, {4, 3, 0x09, 0x04}},
        {"serial", "AB1", 0x0303, 255, 8, {8, 3, 'A', 0, 'B', 0, '1', 0}},
        {"serial cut to the length asked", "AB1", 0x0303, 2, 2, {8, 3}},
        {"no serial", "", 0x0303, 255, LIBUSB_ERROR_PIPE, {}},
        {"another string", "AB1", 0x0301, 255, LIBUSB_ERROR_PIPE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimulatedBoard board;
        board.set_serial(c.serial);
        UsbHandle* handle =
            board.open_device_with_vid_pid(SimulatedBoard::VID, SimulatedBoard::PID);
        Bytes buffer(c.length, 0xEE);
        const int result = board.control_transfer(handle, 0x80, 0x06, c.value, 0x0409,
                                                  buffer.data(), c.length, TIMEOUT_MS);
        EXPECT_EQ(result, c.result);
        buffer.resize(result < 0 ? 0 : static_cast<std::size_t>(result));
        EXPECT_EQ(buffer, c.received);
        // Asking for a string the device never announced is the host's mistake.
        EXPECT_EQ(board.violations().empty(), result >= 0);
    }
}

} // namespace

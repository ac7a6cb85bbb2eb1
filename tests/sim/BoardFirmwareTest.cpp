#include "BoardFixture.hpp"
#include "ShippedChip.hpp"

#include <string>

namespace {

using korvan::sim::SimulatedBoard;
using korvan::sim::testing::configure_shipped;
using korvan::sim::testing::program_3000_mhz;
using korvan::sim::testing::RunningBoard;
using korvan::sim::testing::wait_for;
using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;

class BoardFirmware : public RunningBoard {
protected:
    std::uint32_t timer_count()
    {
        const Bytes reply = exchange({0x09}, 6);
        EXPECT_EQ(reply.size(), 6u);
        if (reply.size() != 6)
            return 0;
        EXPECT_EQ(reply[4], 0);
        EXPECT_EQ(reply[5], 0);
        return reply[0] | (reply[1] << 8) | (reply[2] << 16) | (std::uint32_t{reply[3]} << 24);
    }
};

TEST_F(BoardFirmware, QueriesAnswerWithTheirReplies)
{
    board.set_testmode(0x5C);
    board.set_memory_errors({0x05, 0x01, 0x02, 0x03, 0x06});
    EXPECT_EQ(exchange({0x01}, 1), Bytes{SimulatedBoard::FIRMWARE_ID});
    EXPECT_EQ(exchange({0x02}, 1), Bytes{SimulatedBoard::SPI_CAPACITY});
    EXPECT_EQ(exchange({0x12}, 1), Bytes{0x5C});
    // The list comes on its own endpoint, as long as it is, into a larger buffer.
    EXPECT_EQ(exchange({0x11}, 0x4000, 0x82), (Bytes{0x05, 0x01, 0x02, 0x03, 0x06}));
    board.set_memory_errors({});
    EXPECT_EQ(exchange({0x11}, 0x4000, 0x82), Bytes{});
    EXPECT_TRUE(board.violations().empty());
}

TEST_F(BoardFirmware, SpiWordsGoToTheChipLittleEndian)
{
    // 03 78 56 34: command 3, data 0x45678.
    EXPECT_EQ(exchange({0x03, 0x78, 0x56, 0x34}, 3), (Bytes{0x00, 0x00, 0x00}));
    EXPECT_EQ(board.chip().register_value(3), 0x45678u);
    // Select register 3, then shift it out: the read command returns the same way.
    EXPECT_EQ(exchange({0x04, 0x03, 0x00, 0xE0}, 3), (Bytes{0x78, 0x56, 0x04}));
    EXPECT_EQ(exchange({0x04, 0x00, 0x00, 0xB0}, 3), (Bytes{0x78, 0x56, 0x04}));
    EXPECT_EQ(exchange({0x03, 0xDE, 0xBC, 0x7A}, 3), (Bytes{0x78, 0x56, 0x04}));
    EXPECT_EQ(board.chip().register_value(7), 0xABCDEu);
    EXPECT_TRUE(board.violations().empty());
}

TEST_F(BoardFirmware, PinsFollowTheirCommandsAndOutFollowsTheChip)
{
    EXPECT_EQ(send({0x06, 0x01}), 0);
    EXPECT_TRUE(board.chip().direct());
    EXPECT_EQ(send({0x06, 0x00}), 0);
    EXPECT_FALSE(board.chip().direct());
    EXPECT_EQ(send({0x07, 0x01}), 0);
    EXPECT_TRUE(board.chip().power_down());

    // A locked plan with OSEL on lock: OUT is high only out of power-down.
    configure_shipped(board.chip());
    program_3000_mhz(board.chip());
    ASSERT_TRUE(board.chip().locked());
    EXPECT_EQ(exchange({0x05}, 1), Bytes{0x00});
    EXPECT_EQ(send({0x07, 0x00}), 0);
    EXPECT_FALSE(board.chip().power_down());
    EXPECT_EQ(exchange({0x05}, 1), Bytes{0x01});
    EXPECT_TRUE(board.violations().empty());
}

TEST_F(BoardFirmware, TimerCountsWhileRunningAndHoldsWhenStopped)
{
    EXPECT_EQ(timer_count(), 0u);
    ASSERT_EQ(send({0x08, 0x01}), 0);
    EXPECT_TRUE(board.timer_running());
    EXPECT_TRUE(wait_for([&] { return timer_count() >= 2; }));
    ASSERT_EQ(send({0x08, 0x00}), 0);
    EXPECT_FALSE(board.timer_running());
    const std::uint32_t stopped_at = timer_count();
    EXPECT_GE(stopped_at, 2u);
    const auto later = std::chrono::steady_clock::now() + std::chrono::milliseconds(3);
    ASSERT_TRUE(wait_for([&] { return std::chrono::steady_clock::now() >= later; }));
    EXPECT_EQ(timer_count(), stopped_at);
    EXPECT_TRUE(board.violations().empty());
}

TEST_F(BoardFirmware, FunctionalTestAndSuspendSwitch)
{
    EXPECT_EQ(send({0x10, 0x01}), 0);
    EXPECT_TRUE(board.func_test_running());
    EXPECT_EQ(send({0x10, 0x00}), 0);
    EXPECT_FALSE(board.func_test_running());

    unsigned char suspend = 0xBD;
    int transferred = 0;
    EXPECT_EQ(board.bulk_transfer(handle, 0x02, &suspend, 1, &transferred, 1000), 0);
    EXPECT_EQ(transferred, 1);
    EXPECT_TRUE(board.suspended());
    EXPECT_TRUE(board.violations().empty());

    unsigned char wrong[] = {0xBD, 0x00};
    EXPECT_EQ(board.bulk_transfer(handle, 0x02, wrong, 2, &transferred, 1000), 0);
    EXPECT_EQ(board.violations(), Strings{"bytes [bd 00] on 0x02 instead of the suspend byte"});
}

TEST_F(BoardFirmware, OverriddenReplyReplacesOnlyTheNextOne)
{
    board.override_next_reply({0xAB, 0xCD});
    EXPECT_EQ(exchange({0x01}, 8), (Bytes{0xAB, 0xCD}));
    EXPECT_EQ(exchange({0x01}, 8), Bytes{SimulatedBoard::FIRMWARE_ID});
    EXPECT_TRUE(board.violations().empty());
}

TEST_F(BoardFirmware, ReplyLargerThanTheBufferOverflowsAndIsGone)
{
    board.override_next_reply({0x01, 0x02, 0x03, 0x04});
    ASSERT_EQ(send({0x01}), 0);
    int result = 0;
    read(1, result);
    EXPECT_EQ(result, LIBUSB_ERROR_OVERFLOW);
    EXPECT_EQ(exchange({0x02}, 1), Bytes{SimulatedBoard::SPI_CAPACITY});
    EXPECT_TRUE(board.violations().empty());
}

TEST_F(BoardFirmware, ReadsWithoutTheirReplyTimeOutAtOnce)
{
    int result = 0;
    EXPECT_TRUE(read(1, result).empty());
    EXPECT_EQ(result, LIBUSB_ERROR_TIMEOUT);
    ASSERT_EQ(send({0x11}), 0);
    EXPECT_TRUE(read(16, result).empty());
    EXPECT_EQ(result, LIBUSB_ERROR_TIMEOUT);
    ASSERT_EQ(send({0x01}), 0);
    EXPECT_EQ(board.violations(), (Strings{
                                      "reply read on 0x81 with no command pending",
                                      "reply read on 0x81 while the reply to 0x11 waits on 0x82",
                                      "command 0x01 while the reply to 0x11 is unread",
                                  }));
    // The list is still there for the right endpoint.
    EXPECT_EQ(read(16, result, 0x82), Bytes{});
    EXPECT_EQ(result, 0);
}

TEST_F(BoardFirmware, CommandWhileAReplyIsUnreadIsDropped)
{
    ASSERT_EQ(send({0x03, 0x01, 0x00, 0x50}), 0);
    ASSERT_EQ(send({0x07, 0x01}), 0);
    EXPECT_FALSE(board.chip().power_down());
    int result = 0;
    EXPECT_EQ(read(3, result), (Bytes{0x00, 0x00, 0x00}));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(board.violations(), Strings{"command 0x07 while the reply to 0x03 is unread"});
}

struct BadCommand {
    Bytes bytes;
    const char* violation;
};

const BadCommand BAD_COMMANDS[] = {
    {{}, "empty command on 0x01"},
    {{0x0A}, "unknown command 0x0a"},
    {{0x0B, 0x00}, "unknown command 0x0b"},
    {{0x13}, "unknown command 0x13"},
    {{0xBD}, "unknown command 0xbd"},
    {{0x01, 0x00}, "command 0x01 with 2 bytes"},
    {{0x03, 0x78, 0x56}, "command 0x03 with 3 bytes"},
    {{0x04, 0x00, 0x00, 0xB0, 0x00}, "command 0x04 with 5 bytes"},
    {{0x06}, "command 0x06 with 1 bytes"},
    {{0x09, 0x00}, "command 0x09 with 2 bytes"},
    {{0x07, 0x02}, "command 0x07 with state byte 0x02"},
    {{0x08, 0xFF}, "command 0x08 with state byte 0xff"},
    {{0x10, 0x01, 0x00}, "command 0x10 with 3 bytes"},
    {{0x11, 0x00}, "command 0x11 with 2 bytes"},
};

TEST_F(BoardFirmware, MalformedCommandsAreNotedAndDropped)
{
    for (const BadCommand& bad : BAD_COMMANDS) {
        SCOPED_TRACE(bad.violation);
        board.clear_journal();
        const std::size_t before = board.violations().size();
        int transferred = -1;
        EXPECT_EQ(send(bad.bytes, &transferred), 0); // the bytes did go out
        EXPECT_EQ(transferred, static_cast<int>(bad.bytes.size()));
        const Strings violations = board.violations();
        ASSERT_EQ(violations.size(), before + 1);
        EXPECT_EQ(violations.back(), bad.violation);
        // Nothing was carried out and no reply is owed: the next command goes through.
        EXPECT_EQ(exchange({0x01}, 1), Bytes{SimulatedBoard::FIRMWARE_ID});
        EXPECT_EQ(board.violations().size(), before + 1);
    }
    EXPECT_FALSE(board.chip().power_down());
    EXPECT_FALSE(board.timer_running());
    EXPECT_FALSE(board.func_test_running());
    EXPECT_EQ(board.chip().register_value(3), 0u);
    EXPECT_EQ(board.chip().register_value(4), 0u);
}

TEST_F(BoardFirmware, UnknownEndpointsAreRefused)
{
    unsigned char byte = 0x01;
    int transferred = 0;
    EXPECT_EQ(board.bulk_transfer(handle, 0x04, &byte, 1, &transferred, 1000),
              LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(board.bulk_transfer(handle, 0x86, &byte, 1, &transferred, 1000),
              LIBUSB_ERROR_NOT_FOUND);
    EXPECT_EQ(board.violations(), (Strings{"bulk transfer on unknown endpoint 0x04",
                                           "bulk transfer on unknown endpoint 0x86"}));
}

} // namespace

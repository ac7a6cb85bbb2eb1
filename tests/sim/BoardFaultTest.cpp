#include "BoardFixture.hpp"

#include <string>

namespace {

using korvan::fx2::UsbHandle;
using korvan::sim::SimulatedBoard;
using korvan::sim::UsbFault;
using korvan::sim::UsbStep;
using korvan::sim::testing::bring_up;
using korvan::sim::testing::cpucs;
using korvan::sim::testing::download;
using korvan::sim::testing::load;
using korvan::sim::testing::open_configured;
using korvan::sim::testing::RunningBoard;
using Bytes = std::vector<std::uint8_t>;
using BoardFault = RunningBoard;

struct StepCall {
    const char* name;
    UsbStep step;
    std::function<void(SimulatedBoard&, UsbHandle*)> prepare; // may be empty
    std::function<int(SimulatedBoard&, UsbHandle*)> call;
    int success;
    int error;
};

int read_one(SimulatedBoard& board, UsbHandle* handle)
{
    int result = 1;
    korvan::sim::testing::read(board, handle, 1, result);
    return result;
}

// Calls that can be repeated on a running board, each with what it gives when it works.
const StepCall STEPS[] = {
    {"set_configuration", UsbStep::set_configuration, nullptr,
     [](SimulatedBoard& b, UsbHandle* h) { return b.set_configuration(h, 1); }, 0, LIBUSB_ERROR_IO},
    {"claim_interface", UsbStep::claim_interface, nullptr,
     [](SimulatedBoard& b, UsbHandle* h) { return b.claim_interface(h, 0); }, 0, LIBUSB_ERROR_IO},
    {"set_alt_setting", UsbStep::set_alt_setting, nullptr,
     [](SimulatedBoard& b, UsbHandle* h) { return b.set_interface_alt_setting(h, 0, 0); }, 0,
     LIBUSB_ERROR_IO},
    {"control_transfer", UsbStep::control_transfer, nullptr,
     [](SimulatedBoard& b, UsbHandle* h) {
         return load(b, h, 0x0100, {1, 2, 3});
     },
     3, LIBUSB_ERROR_PIPE},
    {"bulk_out", UsbStep::bulk_out, nullptr,
     [](SimulatedBoard& b, UsbHandle* h) {
         return korvan::sim::testing::send(b, h, {0x06, 0x00});
     },
     0, LIBUSB_ERROR_IO},
    {"bulk_in", UsbStep::bulk_in,
     [](SimulatedBoard& b, UsbHandle* h) { korvan::sim::testing::send(b, h, {0x02}); }, read_one, 0,
     LIBUSB_ERROR_IO},
};

TEST_F(BoardFault, ErrorAndTimeoutFailOneCallAndLeaveTheNextAlone)
{
    for (const StepCall& step : STEPS) {
        for (const UsbFault fault : {UsbFault::error, UsbFault::timeout}) {
            SCOPED_TRACE(std::string(step.name) +
                         (fault == UsbFault::error ? " error" : " timeout"));
            if (step.prepare)
                step.prepare(board, handle);
            board.inject_fault(step.step, fault);
            EXPECT_EQ(step.call(board, handle),
                      fault == UsbFault::error ? step.error : LIBUSB_ERROR_TIMEOUT);
            // Nothing moved, so the same call now does what it would have done.
            EXPECT_EQ(step.call(board, handle), step.success);
        }
    }
    EXPECT_TRUE(board.violations().empty());
}

TEST_F(BoardFault, FaultedCallsChangeNothing)
{
    board.inject_fault(UsbStep::bulk_out, UsbFault::error);
    EXPECT_EQ(send({0x07, 0x01}), LIBUSB_ERROR_IO);
    EXPECT_FALSE(board.chip().power_down());

    board.inject_fault(UsbStep::control_transfer, UsbFault::timeout);
    EXPECT_EQ(load(board, handle, 0x0200, {0x11, 0x22}), LIBUSB_ERROR_TIMEOUT);
    EXPECT_EQ(board.ram(0x0200, 2), (Bytes{0, 0}));

    board.inject_fault(UsbStep::control_transfer, UsbFault::error);
    EXPECT_EQ(cpucs(board, handle, 0x01), LIBUSB_ERROR_PIPE);
    EXPECT_TRUE(board.firmware_running());

    ASSERT_EQ(board.release_interface(handle, 0), 0);
    board.inject_fault(UsbStep::claim_interface, UsbFault::error);
    EXPECT_EQ(board.claim_interface(handle, 0), LIBUSB_ERROR_IO);
    EXPECT_TRUE(board.violations().empty());
    EXPECT_EQ(send({0x01}), LIBUSB_ERROR_IO); // still not claimed
    EXPECT_EQ(board.violations().size(), 1u);
}

TEST_F(BoardFault, ShortTransfersMoveOneByteLess)
{
    board.inject_fault(UsbStep::control_transfer, UsbFault::short_transfer);
    EXPECT_EQ(load(board, handle, 0x0300, {0xA1, 0xA2, 0xA3}), 2);
    EXPECT_EQ(board.ram(0x0300, 3), (Bytes{0xA1, 0xA2, 0x00}));

    // The one CPUCS byte never arrives, so the 8051 keeps running.
    board.inject_fault(UsbStep::control_transfer, UsbFault::short_transfer);
    EXPECT_EQ(cpucs(board, handle, 0x01), 0);
    EXPECT_TRUE(board.firmware_running());

    // A short command never reaches the firmware.
    board.inject_fault(UsbStep::bulk_out, UsbFault::short_transfer);
    int transferred = -1;
    EXPECT_EQ(send({0x07, 0x01}, &transferred), 0);
    EXPECT_EQ(transferred, 1);
    EXPECT_FALSE(board.chip().power_down());

    // A short reply is consumed: the next command finds nothing owed.
    board.chip().transfer(0x312345);
    ASSERT_EQ(send({0x04, 0x00, 0x00, 0xB0}), 0);
    board.inject_fault(UsbStep::bulk_in, UsbFault::short_transfer);
    int result = 1;
    EXPECT_EQ(read(3, result), (Bytes{0x45, 0x23}));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(exchange({0x01}, 1), Bytes{SimulatedBoard::FIRMWARE_ID});

    // Setup requests have nothing to shorten.
    board.inject_fault(UsbStep::set_configuration, UsbFault::short_transfer);
    EXPECT_EQ(board.set_configuration(handle, 1), 0);
    EXPECT_TRUE(board.violations().empty());
}

TEST(BoardDisconnect, TakesTheBoardAwayForGoodAtAnyStep)
{
    for (const StepCall& step : STEPS) {
        SCOPED_TRACE(step.name);
        SimulatedBoard board;
        UsbHandle* handle = bring_up(board);
        ASSERT_NE(handle, nullptr);
        if (step.prepare)
            step.prepare(board, handle);
        board.inject_fault(step.step, UsbFault::disconnect);
        EXPECT_EQ(step.call(board, handle), LIBUSB_ERROR_NO_DEVICE);
        for (const StepCall& later : STEPS)
            EXPECT_EQ(later.call(board, handle), LIBUSB_ERROR_NO_DEVICE) << later.name;
        EXPECT_EQ(board.open_device_with_vid_pid(SimulatedBoard::VID, SimulatedBoard::PID),
                  nullptr);
        EXPECT_FALSE(board.firmware_running());
        EXPECT_TRUE(board.violations().empty());
    }
}

TEST(BoardOpenFault, OpenFaultsFindNothingExceptAShortOne)
{
    for (const UsbFault fault : {UsbFault::error, UsbFault::timeout}) {
        SimulatedBoard board;
        board.inject_fault(UsbStep::open, fault);
        EXPECT_EQ(board.open_device_with_vid_pid(SimulatedBoard::VID, SimulatedBoard::PID),
                  nullptr);
        EXPECT_NE(board.open_device_with_vid_pid(SimulatedBoard::VID, SimulatedBoard::PID),
                  nullptr);
    }
    SimulatedBoard board;
    board.inject_fault(UsbStep::open, UsbFault::short_transfer);
    EXPECT_NE(board.open_device_with_vid_pid(SimulatedBoard::VID, SimulatedBoard::PID), nullptr);
    board.inject_fault(UsbStep::open, UsbFault::disconnect);
    for (int attempt = 0; attempt < 3; ++attempt)
        EXPECT_EQ(board.open_device_with_vid_pid(SimulatedBoard::VID, SimulatedBoard::PID),
                  nullptr);
    EXPECT_TRUE(board.violations().empty());
}

TEST(BoardOpenFault, SecondOpenOfAConnectionCanBeMadeToFail)
{
    SimulatedBoard board;
    board.set_renumeration_delay(std::chrono::milliseconds(0));
    board.inject_fault(UsbStep::open, UsbFault::error, 1);
    UsbHandle* loader = open_configured(board);
    ASSERT_NE(loader, nullptr);
    ASSERT_EQ(download(board, loader), 1);
    EXPECT_EQ(board.open_device_with_vid_pid(SimulatedBoard::VID, SimulatedBoard::PID), nullptr);
    EXPECT_NE(board.open_device_with_vid_pid(SimulatedBoard::VID, SimulatedBoard::PID), nullptr);
}

TEST_F(BoardFault, SkipAimsAtALaterCallAndInjectionsQueue)
{
    board.inject_fault(UsbStep::bulk_out, UsbFault::error, 2);
    board.inject_fault(UsbStep::bulk_in, UsbFault::timeout); // another step: no effect on OUT
    EXPECT_EQ(send({0x06, 0x01}), 0);
    EXPECT_EQ(send({0x06, 0x00}), 0);
    EXPECT_EQ(send({0x06, 0x01}), LIBUSB_ERROR_IO);
    EXPECT_EQ(send({0x06, 0x01}), 0);

    board.inject_fault(UsbStep::set_configuration, UsbFault::error);
    board.inject_fault(UsbStep::set_configuration, UsbFault::timeout);
    EXPECT_EQ(board.set_configuration(handle, 1), LIBUSB_ERROR_IO);
    EXPECT_EQ(board.set_configuration(handle, 1), LIBUSB_ERROR_TIMEOUT);
    EXPECT_EQ(board.set_configuration(handle, 1), 0);
    EXPECT_TRUE(board.violations().empty());
}

} // namespace

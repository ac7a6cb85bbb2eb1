#include "UsbfsBoard.hpp"
#include "UsbfsBus.hpp"
#include "UsbfsSupport.hpp"
#include "support/SimulatedFx2.hpp"
#include "support/WaitUntil.hpp"

#include <chip_tools/ucf_tools/A51_Memory.hpp>
#include <korvan/Fx2Device.hpp>
#include <korvan/sim/SimulatedBoard.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using korvan::fx2::CypressFx2;
using korvan::sim::SimulatedBoard;
using korvan::sim::UsbFault;
using korvan::sim::UsbStep;
using namespace chip_tools::errcode;
using boost::property_tree::ptree;
using Lines = std::vector<std::string>;

namespace {

ptree usbfs_fx2_config()
{
    ptree config = simulated_fx2_config();
    config.put("fx2.<xmlattr>.RenumerationDelay", LIBRARY_PAUSE_MS);
    return config;
}

// An FX2 device with nothing injected, so it runs on libusb, and the simulated board on the
// emulated bus below it.
struct UsbfsFx2 : ::testing::Test {
    UsbfsBus& bus = UsbfsBus::instance(); // before anything initialises libusb
    std::shared_ptr<SimulatedBoard> sim = make_usbfs_board();
    std::unique_ptr<UsbfsBoard> usb = std::make_unique<UsbfsBoard>(sim);
    CypressFx2 fx2{"fx2"}; // declared last: its destructor closes the link first

    errcode_t connected()
    {
        EXPECT_EQ(fx2.initialize(usbfs_fx2_config()), success);
        const errcode_t code = fx2.connect();
        sim->clear_journal();
        return code;
    }

    void TearDown() override
    {
        if (usb)
            expect_all_requests_known(*usb);
    }
};

} // namespace

TEST_F(UsbfsFx2, ConnectDownloadsTheFirmwareAndReopensTheReenumeratedBoard)
{
    ASSERT_EQ(fx2.initialize(usbfs_fx2_config()), success);
    EXPECT_EQ(fx2.connect(), success);

    EXPECT_EQ(without_looks_at_the_departing_board(sim->journal()), connect_journal());

    const std::vector<unsigned> numbers = usb->device_numbers();
    ASSERT_EQ(numbers.size(), 2u);
    EXPECT_NE(numbers[0], numbers[1]);
    EXPECT_TRUE(sim->firmware_running());
    EXPECT_TRUE(fx2.is_connected());
    EXPECT_EQ(sim->open_handles(), 1);
    expect_no_violations(*sim);
}

TEST_F(UsbfsFx2, ConnectFailures)
{
    const std::size_t records = firmware_records().size();
    struct Case {
        const char* what;
        std::function<void(SimulatedBoard&)> arrange;
        errcode_t expected;
        std::size_t enumerations;
    };
    const Case cases[] = {
        {"configuration refused",
         [](SimulatedBoard& b) { b.inject_fault(UsbStep::set_configuration, UsbFault::error); },
         device_io_failed, 1},
        {"interface not claimed",
         [](SimulatedBoard& b) { b.inject_fault(UsbStep::claim_interface, UsbFault::error); },
         device_io_failed, 1},
        {"8051 hold stalls",
         [](SimulatedBoard& b) { b.inject_fault(UsbStep::control_transfer, UsbFault::error); },
         device_io_failed, 1},
        {"record stalls",
         [](SimulatedBoard& b) { b.inject_fault(UsbStep::control_transfer, UsbFault::error, 1); },
         device_io_failed, 1},
        // libusb gives up after the loader's timeout and discards the URB.
        {"8051 release unanswered",
         [&](SimulatedBoard& b) {
             b.inject_fault(UsbStep::control_transfer, UsbFault::timeout,
                            static_cast<unsigned>(records + 1));
         },
         device_io_failed, 1},
        {"board never comes back", [](SimulatedBoard& b) { b.set_reenumerates(false); },
         couldnt_connect, 1},
        {"reopened board refuses its configuration",
         [](SimulatedBoard& b) { b.inject_fault(UsbStep::set_configuration, UsbFault::error, 1); },
         device_io_failed, 2},
    };
    usb.reset(); // each case plugs in a board of its own
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto board = make_usbfs_board();
        c.arrange(*board);
        UsbfsBoard usbfs(board);
        CypressFx2 device("fx2");
        ASSERT_EQ(device.initialize(usbfs_fx2_config()), success);
        EXPECT_EQ(device.connect(), c.expected);
        EXPECT_EQ(usbfs.device_numbers().size(), c.enumerations);
        device.disconnect();
        EXPECT_TRUE(wait_until([&] { return board->open_handles() == 0; }));
        expect_all_requests_known(usbfs);
    }
}

TEST_F(UsbfsFx2, AbsentBoardCannotBeConnected)
{
    usb.reset();
    ASSERT_EQ(fx2.initialize(usbfs_fx2_config()), success);
    EXPECT_EQ(fx2.connect(), couldnt_connect);
    EXPECT_FALSE(fx2.is_connected());
    EXPECT_TRUE(sim->journal().empty());
}

TEST_F(UsbfsFx2, ReplyThatNeverComesFailsAfterTheTimeoutAndLeavesTheLinkUsable)
{
    ASSERT_EQ(connected(), success);
    unsigned char command = 0x01; // firmware id
    unsigned char reply = 0;
    ASSERT_EQ(fx2.bulk_transfer(CypressFx2::EP1OUT, &command, 1, 100), success);
    sim->inject_fault(UsbStep::bulk_in, UsbFault::timeout);

    constexpr std::size_t TIMEOUT_MS = 100;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(fx2.bulk_transfer(CypressFx2::EP1IN, &reply, 1, TIMEOUT_MS), device_io_failed);
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(TIMEOUT_MS));
    EXPECT_LT(waited, std::chrono::seconds(5)); // it gave up rather than waiting on

    // The discarded read took nothing: the reply is still there for the next one.
    EXPECT_EQ(fx2.bulk_transfer(CypressFx2::EP1IN, &reply, 1, 100), success);
    EXPECT_EQ(reply, SimulatedBoard::FIRMWARE_ID);
    EXPECT_EQ(sim->journal(), (Lines{"bulk out 01: 01", "bulk in 81: 1", "bulk in 81: 1"}));
    expect_no_violations(*sim);
}

TEST_F(UsbfsFx2, CountingTransferTakesAShortReplyButNotAnError)
{
    ASSERT_EQ(connected(), success);
    unsigned char command = 0x05; // OUT pin: a one-byte reply
    unsigned char reply[4] = {};
    std::size_t transferred = 0;
    ASSERT_EQ(fx2.bulk_transfer(CypressFx2::EP1OUT, &command, 1, 100), success);
    EXPECT_EQ(fx2.bulk_transfer(CypressFx2::EP1IN, reply, 4, 100), device_io_failed);
    ASSERT_EQ(fx2.bulk_transfer(CypressFx2::EP1OUT, &command, 1, 100), success);
    EXPECT_EQ(fx2.bulk_transfer(CypressFx2::EP1IN, reply, 4, 100, transferred), success);
    EXPECT_EQ(transferred, 1u);

    // A bus error is no empty reply.
    ASSERT_EQ(fx2.bulk_transfer(CypressFx2::EP1OUT, &command, 1, 100), success);
    sim->inject_fault(UsbStep::bulk_in, UsbFault::error);
    transferred = 7;
    EXPECT_EQ(fx2.bulk_transfer(CypressFx2::EP1IN, reply, 4, 100, transferred), device_io_failed);
    EXPECT_EQ(transferred, 7u);
}

TEST_F(UsbfsFx2, IdsSuspendAndRestartOnTheOpenBoard)
{
    ASSERT_EQ(connected(), success);
    unsigned short vid = 0;
    unsigned short pid = 0;
    EXPECT_EQ(fx2.get_vid_pid(vid, pid), success); // libusb answers from the descriptors
    EXPECT_EQ(vid, 0x04B4);
    EXPECT_EQ(pid, 0x8613);
    EXPECT_EQ(fx2.suspend(100), success);
    EXPECT_TRUE(sim->suspended());
    EXPECT_EQ(fx2.reset(), success);
    EXPECT_EQ(sim->journal(), (Lines{"bulk out 02: bd", "control 40 a0 e600 0000: 01",
                                     "control 40 a0 e600 0000: 00"}));
    // The same code restarted stays on the bus.
    EXPECT_EQ(usb->device_numbers().size(), 2u);
    EXPECT_TRUE(sim->firmware_running());
}

TEST_F(UsbfsFx2, DisconnectReleasesAndClosesOnce)
{
    ASSERT_EQ(connected(), success);
    EXPECT_EQ(fx2.disconnect(), success);
    EXPECT_EQ(fx2.disconnect(), success);
    EXPECT_TRUE(wait_until([&] { return sim->open_handles() == 0; }));
    EXPECT_EQ(sim->journal(), (Lines{"release_interface 0", "close"}));
    EXPECT_FALSE(fx2.is_connected());
    expect_no_violations(*sim);
}

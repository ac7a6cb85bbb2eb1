#include "support/CancelledConnect.hpp"
#include "support/CollectingMessager.hpp"
#include "support/SimulatedFx2.hpp"
#include "support/TempFolder.hpp"

#include <chip_tools/ucf_tools/A51_Memory.hpp>
#include <korvan/Fx2Device.hpp>
#include <korvan/sim/SimulatedBoard.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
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

// Unlike a fixture with a TearDown check, this one leaves expect_no_violations to the tests that
// want it.
struct Fx2 : ::testing::Test {
    std::shared_ptr<SimulatedBoard> board = std::make_shared<SimulatedBoard>();
    CypressFx2 fx2{"fx2"};

    Fx2()
    {
        // Well within the 20 ms the simulated configuration allows for the board to come back.
        board->set_renumeration_delay(std::chrono::milliseconds(5));
        fx2.set_backend(board);
    }

    // Separate from the constructor, so that a test can hand in a changed configuration or arrange
    // the board first.
    void configure(const ptree& config = simulated_fx2_config())
    {
        ASSERT_EQ(fx2.initialize(config), success);
    }

    // Returns the code instead of asserting on it, because a fatal gtest assertion needs a
    // function returning void; callers wrap the call in ASSERT_EQ. The connect's own lines are
    // dropped from the journal.
    errcode_t connected()
    {
        configure();
        const errcode_t code = fx2.connect();
        board->clear_journal();
        return code;
    }
};

// Whether the log holds a line that ends with text.
bool logged(const CollectingMessager& log, const std::string& text)
{
    return std::any_of(log.lines.begin(), log.lines.end(), [&](const std::string& line) {
        // The length test has to come first: with a text longer than the line, the unsigned
        // subtraction would wrap round and compare would throw.
        return line.size() >= text.size() &&
               line.compare(line.size() - text.size(), text.size(), text) == 0;
    });
}

// "0x1234": the address of the firmware image's first record, as the log names it.
std::string first_record_address()
{
    chip_tools::ucf_tools::A51HexReader image;
    // EXPECT and not ASSERT, since this function returns a value.
    EXPECT_EQ(image.open(korvan::sim::firmware_path()), success);
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(image.begin()->first));
    return text;
}

} // namespace

TEST_F(Fx2, ConnectDownloadsTheFirmwareHeldInResetAndReopens)
{
    configure();
    EXPECT_EQ(fx2.connect(), success);

    EXPECT_EQ(board->journal(), connect_journal());

    EXPECT_TRUE(board->firmware_running());
    EXPECT_TRUE(fx2.is_connected());
    // One handle, not two: the one used for the download is closed before the board is opened
    // again.
    EXPECT_EQ(board->open_handles(), 1);
    expect_no_violations(*board);
}

TEST_F(Fx2, ConnectFailures)
{
    const std::string bad_image = std::string(KORVAN_TEST_FIXTURES) + "/hex/bad_checksum.hex";
    const std::string too_large = std::string(KORVAN_TEST_FIXTURES) + "/hex/beyond_16k.hex";
    const std::size_t records = firmware_records().size();
    const std::string first_record = "firmware record at " + first_record_address();
    // "control 40 a0 aaaa 0000:" and " bb" per byte.
    const std::size_t first_length = (firmware_records().front().size() - 24) / 3;
    struct Case {
        const char* what;
        std::function<void(SimulatedBoard&, ptree&)> arrange;
        errcode_t expected;
        bool reaches_loader;
        std::string logged; // the step and why, so --log tells what went wrong
    };
    const Case cases[] = {
        {"no board", [](SimulatedBoard& b, ptree&) { b.set_present(false); }, couldnt_connect,
         false, "open 04b4:8613 failed: LIBUSB_ERROR_NOT_FOUND"},
        {"no access to the board",
         [](SimulatedBoard& b, ptree&) { b.inject_fault(UsbStep::open, UsbFault::error); },
         couldnt_connect, false, "open 04b4:8613 failed: LIBUSB_ERROR_ACCESS"},
        {"missing firmware file",
         [](SimulatedBoard&, ptree& c) { c.put("fx2.<xmlattr>.HexfileName", "/nonexistent.hex"); },
         failed_open_file, false, "no firmware file at /nonexistent.hex"},
        {"corrupt firmware file",
         [&](SimulatedBoard&, ptree& c) { c.put("fx2.<xmlattr>.HexfileName", bad_image); },
         wrong_checksum, false,
         "firmware file " + bad_image +
             ": wrong checksum, line 2: checksum 0xBD, where the record's bytes make 0xBC"},
        // The loader writes 16 KiB of RAM; nothing of an image that does not fit is sent.
        {"firmware beyond the board's RAM",
         [&](SimulatedBoard&, ptree& c) { c.put("fx2.<xmlattr>.HexfileName", too_large); },
         wrong_file_format, false,
         "firmware file " + too_large +
             ": wrong file format, line 1: data at 0x4000-0x4000, beyond the 0x4000 bytes the "
             "memory holds"},
        {"configuration refused",
         [](SimulatedBoard& b, ptree&) {
             b.inject_fault(UsbStep::set_configuration, UsbFault::error);
         },
         device_io_failed, false, "set configuration 1 failed: LIBUSB_ERROR_IO"},
        {"interface not claimed",
         [](SimulatedBoard& b, ptree&) {
             b.inject_fault(UsbStep::claim_interface, UsbFault::error);
         },
         device_io_failed, false, "claim interface 0 failed: LIBUSB_ERROR_IO"},
        {"alternate setting refused",
         [](SimulatedBoard& b, ptree&) {
             b.inject_fault(UsbStep::set_alt_setting, UsbFault::error);
         },
         device_io_failed, false, "alternate setting 0 of interface 0 failed: LIBUSB_ERROR_IO"},
        {"8051 not held",
         [](SimulatedBoard& b, ptree&) {
             b.inject_fault(UsbStep::control_transfer, UsbFault::error);
         },
         device_io_failed, true, "holding the 8051 in reset failed: LIBUSB_ERROR_PIPE"},
        {"record stalls",
         [](SimulatedBoard& b, ptree&) {
             b.inject_fault(UsbStep::control_transfer, UsbFault::error, 1);
         },
         device_io_failed, true, first_record + " failed: LIBUSB_ERROR_PIPE"},
        // A record that arrives short leaves a corrupted program: never a success.
        {"record arrives short",
         [](SimulatedBoard& b, ptree&) {
             b.inject_fault(UsbStep::control_transfer, UsbFault::short_transfer, 1);
         },
         device_io_failed, true,
         first_record + " failed: " + std::to_string(first_length - 1) + " of " +
             std::to_string(first_length) + " bytes written"},
        {"8051 not released",
         [&](SimulatedBoard& b, ptree&) {
             b.inject_fault(UsbStep::control_transfer, UsbFault::timeout,
                            static_cast<unsigned>(records + 1));
         },
         device_io_failed, true, "releasing the 8051 failed: LIBUSB_ERROR_TIMEOUT"},
        {"board never comes back", [](SimulatedBoard& b, ptree&) { b.set_reenumerates(false); },
         couldnt_connect, true,
         "the board did not come back within 20 ms: open 04b4:8613 failed: "
         "LIBUSB_ERROR_NOT_FOUND"},
        {"reopened board refuses its configuration",
         [](SimulatedBoard& b, ptree&) {
             b.inject_fault(UsbStep::set_configuration, UsbFault::error, 1);
         },
         device_io_failed, true, "set configuration 1 failed: LIBUSB_ERROR_IO"},
        {"device found leaves the bus while it is configured: looked for again",
         [](SimulatedBoard& b, ptree&) {
             b.inject_fault(UsbStep::set_configuration, UsbFault::disconnect, 1);
         },
         couldnt_connect, true,
         "the board did not come back within 20 ms: open 04b4:8613 failed: "
         "LIBUSB_ERROR_NOT_FOUND"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto board = std::make_shared<SimulatedBoard>();
        board->set_renumeration_delay(std::chrono::milliseconds(5));
        CollectingMessager log(":", "T"); // outlives the device, which logs as it goes
        CypressFx2 fx2("fx2");
        fx2.set_personal_messager(log);
        fx2.set_backend(board);
        ptree config = simulated_fx2_config();
        c.arrange(*board, config);
        ASSERT_EQ(fx2.initialize(config), success);
        EXPECT_EQ(fx2.connect(), c.expected);
        EXPECT_EQ(lines_starting(board->journal(), "control").empty(), !c.reaches_loader);
        // Nothing stays open behind a failed connect.
        EXPECT_EQ(board->open_handles(), 0);
        EXPECT_FALSE(fx2.is_connected());
        EXPECT_TRUE(logged(log, "T:ERROR:fx2:" + c.logged)) << ::testing::PrintToString(log.lines);
        // The same cause, for whoever shows the failure.
        EXPECT_EQ(fx2.connect_problem(), "fx2: " + c.logged);
    }
}

TEST_F(Fx2, ConnectingAgainKeepsOneHandleAndAFailedRetryNone)
{
    ASSERT_EQ(connected(), success);
    // Connecting while connected replaces the open handle instead of adding one.
    ASSERT_EQ(fx2.connect(), success);
    EXPECT_EQ(board->open_handles(), 1);
    // A connect claims the interface twice, before the download and after the return. The 1 lets
    // the first claim pass, so the retry fails on the reopened board, and the handle of the
    // earlier connection is gone as well.
    board->inject_fault(UsbStep::claim_interface, UsbFault::error, 1);
    EXPECT_EQ(fx2.connect(), device_io_failed);
    EXPECT_EQ(board->open_handles(), 0);
    EXPECT_EQ(fx2.connect(), success);
    EXPECT_EQ(board->open_handles(), 1);
    // A successful connect clears the problem left by the failed one.
    EXPECT_EQ(fx2.connect_problem(), "");
    expect_no_violations(*board);
}

TEST(Fx2Log, GoneBoardIsLoggedOnceAndCounted)
{
    CollectingMessager log(":", "T");
    auto board = std::make_shared<SimulatedBoard>();
    board->set_renumeration_delay(std::chrono::milliseconds(5));
    CypressFx2 fx2("fx2");
    fx2.set_backend(board);
    fx2.set_personal_messager(log);
    ASSERT_EQ(fx2.initialize(simulated_fx2_config()), success);
    ASSERT_EQ(fx2.connect(), success);
    log.lines.clear();
    // Injected once: the first transfer finds the device gone and closes the handle, and the later
    // ones are refused without any fault.
    board->inject_fault(UsbStep::bulk_out, UsbFault::disconnect);
    unsigned char command[] = {0x05};
    // Of the 1000 failures the first logs the lost device and the second logs that the board is
    // not open. The other 998 repeat that second line and are only counted.
    for (int k = 0; k < 1000; ++k)
        EXPECT_EQ(fx2.bulk_transfer(CypressFx2::EP1OUT, command, 1, 100), device_io_failed);
    // The board has gone: its handle is closed, and what follows finds no board open.
    EXPECT_FALSE(fx2.is_connected());
    EXPECT_EQ(log.lines,
              (Lines{"T:ERROR:fx2:bulk transfer on endpoint 0x01 failed: LIBUSB_ERROR_NO_DEVICE",
                     "T:ERROR:fx2:bulk transfer on endpoint 0x01 failed: the board is not open"}));
    // Disconnecting writes out the pending count, although the handle has long been closed.
    EXPECT_EQ(fx2.disconnect(), success);
    EXPECT_TRUE(logged(log, "T:ERROR:fx2:bulk transfer on endpoint 0x01 failed: "
                            "the board is not open (repeated 998 more times)"))
        << ::testing::PrintToString(log.lines);
}

// The looks for a board that does not come back are given up from another thread long before
// the pause allowed is over, nothing open; the next connect, the board back, works.
TEST_F(Fx2, CancelEndsTheLooksForTheBoard)
{
    // Back at once when let, so that the next connect does not meet it still away.
    board->set_renumeration_delay(std::chrono::milliseconds(0));
    board->set_reenumerates(false);
    ptree patient = simulated_fx2_config();
    // Thirty seconds are far longer than the test should take, so a connect that ignored the
    // cancellation would be noticed.
    patient.put("fx2.<xmlattr>.RenumerationDelay", 30000);
    configure(patient);
    // Atomic because the progress call sets it in the connecting thread while another thread waits
    // for it.
    std::atomic<bool> looking{false};
    fx2.set_connect_progress([&](korvan::ConnectStage stage) {
        // Once true it stays true, whatever stage is reported next.
        looking = looking || stage == korvan::ConnectStage::waiting_for_board;
    });
    chip_tools::Cancellation cancel;
    EXPECT_EQ(connect_cancelled(fx2, cancel, [&] { return looking.load(); }), couldnt_connect);
    EXPECT_FALSE(fx2.is_connected());
    EXPECT_EQ(board->open_handles(), 0);

    // No new initialize is needed: the cancelled connect leaves the device configured and ready
    // for another try.
    board->set_reenumerates(true);
    EXPECT_EQ(fx2.connect(), success);
    expect_no_violations(*board);
}

TEST_F(Fx2, AbsentBoardLeavesTheDeviceClosed)
{
    board->set_present(false);
    configure();
    EXPECT_EQ(fx2.connect(), couldnt_connect);
    EXPECT_FALSE(fx2.is_connected());
}

TEST_F(Fx2, UsbIdsComeFromDecimalTextOnly)
{
    struct Case {
        const char* vendor;
        const char* product;
        const char* opened;
    };
    // The ids are decimal in the configuration and hexadecimal in the journal: 1234 is 04d2 and
    // 4660 is 1234. 70000 does not fit into 16 bits, whose largest value is 65535.
    const Case cases[] = {
        {"1204", "34323", "open 04b4:8613 -> none"},
        {"0x04B4", "34323", "open 04b4:8613 -> none"}, // not decimal: the default id
        {"1234", "4660", "open 04d2:1234 -> none"},
        {"70000", "abc", "open 04b4:8613 -> none"}, // out of range, not a number: defaults
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.vendor);
        auto board = std::make_shared<SimulatedBoard>();
        CypressFx2 fx2("fx2");
        fx2.set_backend(board);
        ptree config = simulated_fx2_config();
        config.put("fx2.VendorID", c.vendor);
        config.put("fx2.ProductID", c.product);
        ASSERT_EQ(fx2.initialize(config), success);
        board->set_present(false); // the first open shows the ids; nothing more is needed
        EXPECT_EQ(fx2.connect(), couldnt_connect);
        // Exactly one line: a board missing at the first open is not looked for again, unlike one
        // that is awaited after the download.
        EXPECT_EQ(board->journal(), Lines{c.opened});
    }
}

TEST(Fx2Firmware, DefaultFileIsTheAgentsNameInTheWorkingDirectory)
{
    namespace fs = std::filesystem;
    const fs::path previous = fs::current_path();
    // The process id in the name keeps test runs going on at the same time out of each other's
    // folder.
    const fs::path work = fs::temp_directory_path() / ("korvan-fx2-" + std::to_string(getpid()));
    fs::create_directories(work);
    fs::copy_file(korvan::sim::firmware_path(), work / "loader.hex",
                  fs::copy_options::overwrite_existing);
    fs::current_path(work);

    auto board = std::make_shared<SimulatedBoard>();
    board->set_renumeration_delay(std::chrono::milliseconds(5));
    // The agent's name gives the default file name, so "loader" leads to the loader.hex copied
    // above. It is also the key under which the configuration below is read.
    CypressFx2 fx2("loader");
    fx2.set_backend(board);
    ptree config; // no HexfileName
    // This configuration is built by hand, so the device has to be marked as used, or connect
    // would pass it over.
    config.put("loader.<xmlattr>.IsUsed", 1);
    config.put("loader.<xmlattr>.RenumerationDelay", 20);
    // EXPECT and not ASSERT: leaving the test here would skip the lines that put the working
    // folder back.
    EXPECT_EQ(fx2.initialize(config), success);
    // The code is kept and checked only after the folders are restored.
    const errcode_t code = fx2.connect();

    fs::current_path(previous);
    fs::remove_all(work);
    EXPECT_EQ(code, success);
    EXPECT_TRUE(board->firmware_running());
}

// A relative firmware file is looked for in the working folder, then beside the configuration.
TEST(Fx2Firmware, RelativeFileIsFoundInTheWorkingFolderThenBesideTheConfiguration)
{
    namespace fs = std::filesystem;
    const fs::path previous = fs::current_path();
    const fs::path root = fs::temp_directory_path() / ("korvan-fw-" + std::to_string(getpid()));
    const fs::path work = root / "work";
    const fs::path config = root / "config";
    const std::string bad_image = std::string(KORVAN_TEST_FIXTURES) + "/hex/bad_checksum.hex";
    const std::string too_large = std::string(KORVAN_TEST_FIXTURES) + "/hex/beyond_16k.hex";
    struct Case {
        const char* what;
        const char* in_work; // what lies in the working folder, or nothing
        const char* beside;  // what lies beside the configuration, or nothing
        errcode_t expected;
    };
    const std::string good = korvan::sim::firmware_path();
    const Case cases[] = {
        {"working folder", "good", nullptr, success},
        {"beside the configuration", nullptr, "good", success},
        {"working folder first", "good", "bad", success},
        {"neither", nullptr, nullptr, failed_open_file},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(root);
        fs::create_directories(work);
        fs::create_directories(config);
        const auto place = [&](const char* which, const fs::path& folder) {
            if (which)
                fs::copy_file(which == std::string("good") ? good : bad_image,
                              folder / "board.hex");
        };
        place(c.in_work, work);
        place(c.beside, config);
        fs::current_path(work);

        CollectingMessager log(":", "T");
        auto board = std::make_shared<SimulatedBoard>();
        board->set_renumeration_delay(std::chrono::milliseconds(5));
        CypressFx2 fx2("fx2");
        fx2.set_personal_messager(log);
        fx2.set_backend(board);
        fx2.set_firmware_folder(config.string());
        ptree settings = simulated_fx2_config();
        settings.put("fx2.<xmlattr>.HexfileName", "board.hex");
        ASSERT_EQ(fx2.initialize(settings), success);
        EXPECT_EQ(fx2.connect(), c.expected);
        fx2.disconnect();
        fs::current_path(previous);
        if (c.expected != success) {
            EXPECT_TRUE(logged(log, "T:ERROR:fx2:no firmware file at " +
                                        (work / "board.hex").string() + " or " +
                                        (config / "board.hex").string()))
                << ::testing::PrintToString(log.lines);
        }
    }
    fs::remove_all(root);
}

// The check is asked about the file the connect found, beside the configuration here, before
// the board is opened: a refusal leaves the board untouched and names the file and why. A new
// configuration comes without the check.
TEST(Fx2Firmware, CheckJudgesTheFileFoundBeforeTheBoardIsOpened)
{
    TempFolder folder;
    const std::string beside = folder.path("checked-firmware.hex");
    std::filesystem::copy_file(korvan::sim::firmware_path(), beside);
    auto board = std::make_shared<SimulatedBoard>();
    board->set_renumeration_delay(std::chrono::milliseconds(5));
    CollectingMessager log(":", "T");
    CypressFx2 fx2("fx2");
    fx2.set_personal_messager(log);
    fx2.set_backend(board);
    // Set once and kept through the three initialize calls below, unlike the check.
    fx2.set_firmware_folder(folder.path(""));
    ptree settings = simulated_fx2_config();
    settings.put("fx2.<xmlattr>.HexfileName", "checked-firmware.hex");

    struct Case {
        const char* what;
        std::string refusal; // what the check says; empty lets the file through
        errcode_t expected;
    };
    const Case cases[] = {
        {"let through", "", success},
        {"refused", "it is not to be trusted", failed_open_file},
    };
    // Outside the loop because the checks refer to it; it collects the paths they were asked
    // about.
    std::vector<std::string> asked;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(fx2.initialize(settings), success);
        asked.clear();
        // Set after initialize, which drops any earlier check. The refusal is copied into the
        // lambda, so the check does not depend on the case it came from.
        fx2.set_firmware_check([&asked, refusal = c.refusal](const std::string& path) {
            asked.push_back(path);
            return refusal;
        });
        board->clear_journal();
        EXPECT_EQ(fx2.connect(), c.expected);
        // Asked once, with the full path of the file found and not the bare name from the
        // configuration.
        EXPECT_EQ(asked, Lines{beside});
        if (c.expected == success) {
            EXPECT_EQ(board->journal(), connect_journal());
        } else {
            // Not even an open: the file is judged before the first USB call.
            EXPECT_EQ(board->journal(), Lines{});
            const std::string why = "not using the firmware file " + beside + ": " + c.refusal;
            EXPECT_EQ(fx2.connect_problem(), "fx2: " + why);
            EXPECT_TRUE(logged(log, "T:ERROR:fx2:" + why)) << ::testing::PrintToString(log.lines);
        }
        // Closes the board after the successful case, so that the next connect starts from a
        // closed device. The lines this adds are cleared before that connect.
        fx2.disconnect();
    }

    // Configured again: the refusing check set for the configuration before is gone.
    ASSERT_EQ(fx2.initialize(settings), success);
    asked.clear();
    board->clear_journal();
    // The last check set refused this very file, so success and an empty list show that it was not
    // asked.
    EXPECT_EQ(fx2.connect(), success);
    EXPECT_EQ(asked, Lines{});
    EXPECT_EQ(board->journal(), connect_journal());
}

TEST_F(Fx2, ClosedDeviceRefusesEveryTransferButANullOne)
{
    configure();
    unsigned char byte = 0x55;
    std::size_t transferred = 99;
    unsigned short vid = 1;
    unsigned short pid = 2;
    // A null buffer counts as nothing to send and succeeds even with a length of 4 and no open
    // board. The counting form leaves its count alone, hence the 99.
    EXPECT_EQ(fx2.bulk_transfer(CypressFx2::EP1OUT, nullptr, 4, 100), success);
    EXPECT_EQ(fx2.bulk_transfer(CypressFx2::EP1OUT, nullptr, 4, 100, transferred), success);
    EXPECT_EQ(transferred, 99u);
    EXPECT_EQ(fx2.bulk_transfer(CypressFx2::EP1OUT, &byte, 1, 100), device_io_failed);
    EXPECT_EQ(fx2.suspend(100), device_io_failed);
    EXPECT_EQ(fx2.get_vid_pid(vid, pid), device_io_failed);
    // The ids keep their starting values when the call is refused.
    EXPECT_EQ(vid, 1);
    EXPECT_EQ(pid, 2);
    EXPECT_EQ(fx2.reset(), device_io_failed);
    EXPECT_TRUE(board->journal().empty());
}

TEST_F(Fx2, ExactTransferFailsOnAShortCountWhileTheCountingOneReportsIt)
{
    ASSERT_EQ(connected(), success);
    unsigned char command[] = {0x05};
    unsigned char reply[4] = {};
    std::size_t transferred = 0;
    ASSERT_EQ(fx2.bulk_transfer(CypressFx2::EP1OUT, command, 1, 100), success);
    // The command is answered with one byte where four are asked for. This form wants the exact
    // length and fails; the counting form below succeeds and reports 1. The command is sent again
    // in between because each read needs its own reply.
    EXPECT_EQ(fx2.bulk_transfer(CypressFx2::EP1IN, reply, 4, 100), device_io_failed);
    ASSERT_EQ(fx2.bulk_transfer(CypressFx2::EP1OUT, command, 1, 100), success);
    EXPECT_EQ(fx2.bulk_transfer(CypressFx2::EP1IN, reply, 4, 100, transferred), success);
    EXPECT_EQ(transferred, 1u);

    board->inject_fault(UsbStep::bulk_out, UsbFault::timeout);
    EXPECT_EQ(fx2.bulk_transfer(CypressFx2::EP1OUT, command, 1, 100, transferred),
              device_io_failed);
    // Still the 1 from the read before: a failed transfer does not touch the count.
    EXPECT_EQ(transferred, 1u);
}

TEST_F(Fx2, IdsSuspendAndResetOnAnOpenDevice)
{
    ASSERT_EQ(connected(), success);
    unsigned short vid = 0;
    unsigned short pid = 0;
    EXPECT_EQ(fx2.get_vid_pid(vid, pid), success);
    EXPECT_EQ(vid, 0x04B4);
    EXPECT_EQ(pid, 0x8613);
    EXPECT_EQ(fx2.suspend(100), success);
    EXPECT_TRUE(board->suspended());
    EXPECT_EQ(fx2.reset(), success);
    // A reset holds and releases the 8051 and nothing more. The handle stays open and the firmware
    // is not loaded again.
    EXPECT_EQ(board->journal(),
              (Lines{"get_vid_pid", "bulk out 02: bd", "control 40 a0 e600 0000: 01",
                     "control 40 a0 e600 0000: 00"}));
    EXPECT_TRUE(fx2.is_connected());
    EXPECT_TRUE(board->firmware_running());
}

TEST_F(Fx2, FailedRestartIsAnIoFailure)
{
    ASSERT_EQ(connected(), success);
    // The 1 lets the hold through, so it is the release that comes up short.
    board->inject_fault(UsbStep::control_transfer, UsbFault::short_transfer, 1);
    EXPECT_EQ(fx2.reset(), device_io_failed);
    EXPECT_FALSE(fx2.check_connection());
}

TEST_F(Fx2, DisconnectClosesOnceAndTheDestructorCloses)
{
    ASSERT_EQ(connected(), success);
    EXPECT_EQ(fx2.disconnect(), success);
    // A second disconnect succeeds without any USB call, so the journal below has just one release
    // and one close.
    EXPECT_EQ(fx2.disconnect(), success);
    EXPECT_EQ(board->journal(), (Lines{"release_interface 0", "close"}));
    EXPECT_EQ(board->open_handles(), 0);

    {
        // A second device on the same simulated board, left connected on purpose: leaving the
        // block destroys it, and the destructor alone has to close the handle.
        CypressFx2 scoped("fx2");
        scoped.set_backend(board);
        ASSERT_EQ(scoped.initialize(simulated_fx2_config()), success);
        ASSERT_EQ(scoped.connect(), success);
        EXPECT_EQ(board->open_handles(), 1);
    }
    EXPECT_EQ(board->open_handles(), 0);
    expect_no_violations(*board);
}

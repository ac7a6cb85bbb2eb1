#include "support/SimulatedFx2.hpp"

#include <korvan/BoardChoice.hpp>
#include <korvan/Fx2Device.hpp>
#include <korvan/sim/SimulatedBoard.hpp>
#include <korvan/sim/SimulatedBus.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using korvan::fx2::BoardChoice;
using korvan::fx2::CypressFx2;
using korvan::fx2::UsbDeviceInfo;
using korvan::sim::SimulatedBoard;
using korvan::sim::SimulatedBus;
using namespace chip_tools::errcode;
using boost::property_tree::ptree;
using Lines = std::vector<std::string>;

namespace {

std::shared_ptr<SimulatedBoard> board_at(const std::string& port_path, const std::string& serial,
                                         std::uint8_t address)
{
    auto board = std::make_shared<SimulatedBoard>();
    board->set_renumeration_delay(std::chrono::milliseconds(5));
    board->set_port_path(port_path);
    board->set_serial(serial);
    board->set_device_address(address);
    return board;
}

// Two unprogrammed boards with the same ids on one bus, each with a serial.
struct TwoBoardBus {
    std::shared_ptr<SimulatedBoard> first = board_at("1-1", "FX2-0001", 5);
    std::shared_ptr<SimulatedBoard> second = board_at("1-2", "ABC123", 9);
    std::shared_ptr<SimulatedBus> bus = std::make_shared<SimulatedBus>();

    TwoBoardBus()
    {
        EXPECT_TRUE(bus->attach(first));
        EXPECT_TRUE(bus->attach(second));
    }

    const std::shared_ptr<SimulatedBoard>& board(int which) const
    {
        return which == 0 ? first : second;
    }
};

// An FX2 device on the bus, configured with Board="board" unless board is empty.
std::unique_ptr<CypressFx2> device_on(const TwoBoardBus& lab, const std::string& board = "")
{
    auto fx2 = std::make_unique<CypressFx2>("fx2");
    fx2->set_backend(lab.bus);
    ptree config = simulated_fx2_config();
    if (!board.empty())
        config.put("fx2.<xmlattr>.Board", board);
    EXPECT_EQ(fx2->initialize(config), success);
    return fx2;
}

std::string described(const UsbDeviceInfo& device)
{
    return device.port_path + " bus " + std::to_string(device.bus) + " address " +
           std::to_string(device.address) + " " +
           korvan::fx2::usb_ids_text(device.vid, device.pid) + " serial \"" + device.serial + "\"";
}

Lines described(const std::vector<UsbDeviceInfo>& devices)
{
    Lines lines;
    for (const UsbDeviceInfo& device : devices)
        lines.push_back(described(device));
    return lines;
}

} // namespace

TEST(BoardChoice, ValueIsAPortPathASerialOrRefused)
{
    enum Kind { port_path, serial, refused };
    struct Case {
        const char* what;
        std::string value;
        Kind kind;
    };
    const Case cases[] = {
        {"port of the root hub", "1-1", port_path},
        {"behind a hub", "1-4.2", port_path},
        {"seven tiers", "3-1.2.3.4.5.6.7", port_path},
        {"highest numbers", "255-255.255", port_path},
        {"eight tiers", "3-1.2.3.4.5.6.7.8", serial},
        {"bus past 255", "2019-42", serial},
        {"leading zero", "1-04", serial},
        {"port 0", "1-0", serial},
        {"dot at the end", "1-4.", serial},
        {"no port", "1-", serial},
        {"letters", "ABC123", serial},
        {"space inside", "FX2 0042", serial},
        {"longest a string descriptor holds", std::string(126, 'S'), serial},
        {"empty", "", refused},
        {"space before", " ABC", refused},
        {"space after", "ABC ", refused},
        {"control character", "AB\tC", refused},
        {"not ASCII", "\xC3\xA9t\xC3\xA9", refused},
        {"longer than a string descriptor", std::string(127, 'S'), refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::optional<BoardChoice> choice = BoardChoice::parse(c.value);
        ASSERT_EQ(choice.has_value(), c.kind != refused);
        if (choice) {
            EXPECT_TRUE(choice->chosen());
            EXPECT_EQ(choice->by_port_path(), c.kind == port_path);
            EXPECT_EQ(choice->value(), c.value);
        }
    }
}

// The board chosen is downloaded, waited for and opened at its port path; the other hears
// nothing, not even an open.
TEST(BoardChoice, ChosenBoardIsTheOnlyOneTouched)
{
    struct Case {
        const char* what;
        std::string value;
        bool from_code; // choose_board rather than the configuration's Board
        int chosen;
    };
    const Case cases[] = {
        {"first by port path", "1-1", false, 0},   {"second by port path", "1-2", false, 1},
        {"first by serial", "FX2-0001", false, 0}, {"second by serial", "ABC123", false, 1},
        {"second from code", "1-2", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwoBoardBus lab;
        const auto& chosen = lab.board(c.chosen);
        const auto& other = lab.board(1 - c.chosen);
        auto fx2 = device_on(lab, c.from_code ? "" : c.value);
        if (c.from_code) {
            ASSERT_EQ(fx2->choose_board(c.value), success);
        }

        EXPECT_EQ(fx2->connect(), success);
        EXPECT_EQ(chosen->journal(), connect_journal("open at " + chosen->port_path()));
        EXPECT_TRUE(other->journal().empty()) << ::testing::PrintToString(other->journal());
        EXPECT_TRUE(chosen->firmware_running());
        EXPECT_FALSE(other->firmware_running());
        expect_no_violations(*chosen);
        expect_no_violations(*other);
    }
}

// Both boards download and leave the bus at about the same time, the second staying away well
// past the first's return: each device waits at its own board's port and finds its own board.
TEST(BoardChoice, EachDeviceWaitsForItsOwnBoardWhileBothReenumerate)
{
    TwoBoardBus lab;
    lab.second->set_renumeration_delay(std::chrono::milliseconds(400));
    ptree patient = simulated_fx2_config();
    patient.put("fx2.<xmlattr>.RenumerationDelay", 3000);
    CypressFx2 by_path("fx2");
    CypressFx2 by_serial("fx2");
    for (CypressFx2* fx2 : {&by_path, &by_serial}) {
        fx2->set_backend(lab.bus);
        ASSERT_EQ(fx2->initialize(patient), success);
    }
    ASSERT_EQ(by_path.choose_board("1-1"), success);
    ASSERT_EQ(by_serial.choose_board("ABC123"), success);
    errcode_t second_code = couldnt_connect;
    std::thread other([&] { second_code = by_serial.connect(); });
    const errcode_t first_code = by_path.connect();
    other.join();

    EXPECT_EQ(first_code, success);
    EXPECT_EQ(second_code, success);
    // Looks that found the second board still away are the only lines beyond the connect's.
    Lines second_journal = lab.second->journal();
    second_journal.erase(
        std::remove(second_journal.begin(), second_journal.end(), "open at 1-2 -> none"),
        second_journal.end());
    EXPECT_EQ(lab.first->journal(), connect_journal("open at 1-1"));
    EXPECT_EQ(second_journal, connect_journal("open at 1-2"));
    EXPECT_EQ(lab.first->open_handles(), 1);
    EXPECT_EQ(lab.second->open_handles(), 1);
    expect_no_violations(*lab.first);
    expect_no_violations(*lab.second);
}

TEST(BoardChoice, ChoiceFailures)
{
    struct Case {
        const char* what;
        std::string value;
        std::function<void(TwoBoardBus&)> arrange;
        std::string problem;
        bool second_touched;
    };
    const Case cases[] = {
        // Serials are read only when a board is chosen by one: reading opens the device.
        {"nothing at the port", "1-9", nullptr,
         "fx2: no board at USB port 1-9; found 1-1 04b4:8613, 1-2 04b4:8613", false},
        {"no such serial", "NOPE", nullptr,
         "fx2: no board with serial NOPE; found 1-1 04b4:8613 serial FX2-0001, "
         "1-2 04b4:8613 serial ABC123",
         false},
        {"empty bus", "1-2",
         [](TwoBoardBus& lab) {
             lab.first->set_present(false);
             lab.second->set_present(false);
         },
         "fx2: no board at USB port 1-2; none with ids 04b4:8613 on the bus", false},
        {"one serial, two boards", "FX2-0001",
         [](TwoBoardBus& lab) { lab.second->set_serial("FX2-0001"); },
         "fx2: 2 boards with serial FX2-0001, at 1-1 and 1-2: choose one by its USB port path",
         false},
        {"chosen board never comes back", "1-2",
         [](TwoBoardBus& lab) { lab.second->set_reenumerates(false); },
         "fx2: the board did not come back within 20 ms: open at USB port 1-2 failed: "
         "LIBUSB_ERROR_NOT_FOUND",
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TwoBoardBus lab;
        if (c.arrange)
            c.arrange(lab);
        auto fx2 = device_on(lab, c.value);
        EXPECT_EQ(fx2->connect(), couldnt_connect);
        EXPECT_EQ(fx2->connect_problem(), c.problem);
        EXPECT_FALSE(fx2->is_connected());
        EXPECT_TRUE(lab.first->journal().empty());
        EXPECT_EQ(lab.second->journal().empty(), !c.second_touched);
        EXPECT_EQ(lab.first->open_handles() + lab.second->open_handles(), 0);
    }
}

TEST(BoardChoice, ValueThatNamesNoBoardIsRefusedAndKeepsTheChoice)
{
    TwoBoardBus lab;
    CypressFx2 fx2("fx2");
    fx2.set_backend(lab.bus);
    ptree config = simulated_fx2_config();
    config.put("fx2.<xmlattr>.Board", "ABC ");
    EXPECT_EQ(fx2.initialize(config), wrong_file_format);
    EXPECT_EQ(fx2.configuration_problem(), "fx2: " + BoardChoice::refusal("ABC "));

    ASSERT_EQ(fx2.initialize(simulated_fx2_config()), success);
    ASSERT_EQ(fx2.choose_board("1-2"), success);
    EXPECT_EQ(fx2.choose_board(""), success); // none chosen: the first with the ids
    ASSERT_EQ(fx2.choose_board("1-2"), success);
    EXPECT_EQ(fx2.choose_board(std::string(127, 'S')), incorrect_data_value);
    EXPECT_EQ(fx2.connect(), success);
    EXPECT_TRUE(lab.first->journal().empty());
    EXPECT_TRUE(lab.second->firmware_running());
}

// Without a choice the first board with the ids is opened by them, as with one board.
TEST(BoardChoice, NoChoiceOpensTheFirstBoardByItsIds)
{
    TwoBoardBus lab;
    auto fx2 = device_on(lab);
    EXPECT_EQ(fx2->connect(), success);
    EXPECT_EQ(lab.first->journal(), connect_journal());
    EXPECT_TRUE(lab.second->journal().empty());
}

// A listing opens nothing; the address changes as a board re-enumerates, its port path not.
TEST(BoardChoice, ListingShowsEveryBoardWithoutTouchingOne)
{
    TwoBoardBus lab;
    auto fx2 = device_on(lab);
    std::vector<UsbDeviceInfo> boards;
    ASSERT_EQ(fx2->list_boards(boards), success);
    EXPECT_EQ(described(boards), (Lines{"1-1 bus 1 address 5 04b4:8613 serial \"FX2-0001\"",
                                        "1-2 bus 1 address 9 04b4:8613 serial \"ABC123\""}));
    EXPECT_TRUE(lab.first->journal().empty());
    EXPECT_TRUE(lab.second->journal().empty());

    ASSERT_EQ(fx2->choose_board("1-2"), success);
    ASSERT_EQ(fx2->connect(), success);
    ASSERT_EQ(fx2->list_boards(boards), success);
    EXPECT_EQ(described(boards), (Lines{"1-1 bus 1 address 5 04b4:8613 serial \"FX2-0001\"",
                                        "1-2 bus 1 address 10 04b4:8613 serial \"ABC123\""}));

    lab.first->set_present(false);
    lab.second->set_present(false);
    ASSERT_EQ(fx2->list_boards(boards), success);
    EXPECT_TRUE(boards.empty());
}

// A backend that knows no bus cannot list or find a chosen board, and says so.
TEST(BoardChoice, BackendWithoutAListingRefusesAChoice)
{
    struct NoListing : SimulatedBoard {
        int list_devices(std::uint16_t vid, std::uint16_t pid, bool read_serials,
                         std::vector<UsbDeviceInfo>& devices) override
        {
            return korvan::fx2::UsbBackend::list_devices(vid, pid, read_serials, devices);
        }
    };
    auto board = std::make_shared<NoListing>();
    CypressFx2 fx2("fx2");
    fx2.set_backend(board);
    ptree config = simulated_fx2_config();
    config.put("fx2.<xmlattr>.Board", "1-1");
    ASSERT_EQ(fx2.initialize(config), success);
    EXPECT_EQ(fx2.connect(), couldnt_connect);
    EXPECT_EQ(fx2.connect_problem(),
              "fx2: listing the USB devices failed: LIBUSB_ERROR_NOT_SUPPORTED");
    std::vector<UsbDeviceInfo> boards;
    EXPECT_EQ(fx2.list_boards(boards), device_io_failed);
    EXPECT_TRUE(board->journal().empty());
}

#include "TwoUsbfsBoards.hpp"
#include "UsbfsSupport.hpp"
#include "support/ChildProcess.hpp"
#include "support/ScpiClient.hpp"
#include "support/SimulatedFx2.hpp"
#include "support/TempFolder.hpp"
#include "support/WaitUntil.hpp"

#include <korvan/sim/SimulatedBoard.hpp>

#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using korvan::sim::SimulatedBoard;
using korvan::sim::testing::ScpiClient;
using Lines = std::vector<std::string>;

namespace {

constexpr char SERVING_ON[] = "Serving on 127.0.0.1:";
constexpr int EXIT_NO_BENCH = 2;
constexpr int EXIT_SIGTERM = 128 + SIGTERM;

// The shipped configuration with the simulator's firmware, in a file for the children; the
// pause only bounds a board that does not come back.
std::string write_configuration(const TempFolder& folder)
{
    boost::property_tree::ptree tree = simulated_stand_config();
    tree.put("stand.EvalBoard.fx2.<xmlattr>.RenumerationDelay", LIBRARY_PAUSE_MS * 10);
    const std::string file = folder.path("Stand.xml");
    boost::property_tree::write_xml(file, tree);
    return file;
}

std::vector<std::string> serve_board(const std::string& config, const std::string& board)
{
    return UsbfsBus::instance().child_command(
        {KORVAN_SERVE, "--config", config, "--board", board, "--listen", "127.0.0.1:0"});
}

// A board's whole journal: its connect, one register written and read back once.
Lines served_journal(const std::string& word_bytes)
{
    Lines lines = connect_journal();
    const Lines exchanges = board_connect_exchanges();
    lines.insert(lines.end(), exchanges.begin(), exchanges.end());
    lines.insert(lines.end(),
                 {"bulk out 01: 03 " + word_bytes, "bulk in 81: 3", "bulk out 01: 04 04 00 e0",
                  "bulk in 81: 3", "bulk out 01: 04 00 00 b0", "bulk in 81: 3"});
    return lines;
}

} // namespace

TEST_F(TwoUsbfsBoards, EachKorvanServeDrivesOnlyItsOwnBoard)
{
    TempFolder folder;
    const std::string config = write_configuration(folder);
    const struct {
        std::string choice;
        SimulatedBoard& board;
        UsbfsBoard& usb;
        unsigned value;         // written to register 4
        std::string word_bytes; // the SPI word that writes it, as it goes out
    } served[] = {{"1-1", *first, *first_usb, 0x11111, "11 11 41"},
                  {"1-4.2", *second, *second_usb, 0x22222, "22 22 42"}};

    // Both connect at once, so their downloads and re-enumerations overlap.
    std::vector<std::unique_ptr<ChildProcess>> servers;
    for (const auto& s : served)
        servers.push_back(std::make_unique<ChildProcess>(serve_board(config, s.choice)));
    std::vector<std::unique_ptr<ScpiClient>> clients;
    for (std::size_t k = 0; k < servers.size(); ++k) {
        const std::optional<std::string> port = servers[k]->wait_for_line_starting(SERVING_ON);
        ASSERT_TRUE(port) << served[k].choice << ": " << servers[k]->finish().err;
        clients.push_back(
            std::make_unique<ScpiClient>(static_cast<std::uint16_t>(std::stoul(*port))));
        ASSERT_TRUE(clients[k]->connected());
    }
    for (std::size_t k = 0; k < clients.size(); ++k)
        ASSERT_TRUE(clients[k]->send_line("REGister 4," + std::to_string(served[k].value)));
    for (std::size_t k = 0; k < clients.size(); ++k) {
        SCOPED_TRACE(served[k].choice);
        EXPECT_EQ(clients[k]->ask("REGister? 4"), std::to_string(served[k].value));
        EXPECT_EQ(clients[k]->ask("SYST:ERR?"), "0,\"No error\"");
        const std::string idn = clients[k]->ask("*IDN?").value_or("");
        EXPECT_EQ(idn.rfind("Korvan," + served[k].choice + ",", 0), 0u) << idn;
    }
    // Each board had its own download, re-enumeration and words, and nothing of the other's.
    for (const auto& s : served) {
        SCOPED_TRACE(s.choice);
        EXPECT_EQ(s.board.chip().register_value(4), s.value);
        EXPECT_EQ(without_looks_at_the_departing_board(s.board.journal()),
                  served_journal(s.word_bytes));
        EXPECT_EQ(s.usb.device_numbers().size(), 2u);
    }

    // Listed while both are served, by their addresses after the re-enumeration.
    ChildProcess list(bus.child_command({KORVAN_SERVE, "--list", "--config", config}));
    const ChildProcess::Result listed = list.finish();
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, listing());

    for (const auto& server : servers)
        server->send(SIGTERM);
    for (std::size_t k = 0; k < servers.size(); ++k) {
        SCOPED_TRACE(served[k].choice);
        const ChildProcess::Result ended = servers[k]->finish();
        EXPECT_EQ(ended.status, EXIT_SIGTERM) << ended.err;
        // Released before it was closed: disconnected, not merely dropped by the process's end.
        EXPECT_TRUE(wait_until([&] { return served[k].board.open_handles() == 0; }));
        const Lines journal = served[k].board.journal();
        ASSERT_GE(journal.size(), 2u);
        EXPECT_EQ(Lines(journal.end() - 2, journal.end()), (Lines{"release_interface 0", "close"}));
    }
}

// A server for a board that is not there names the boards that are, and loads neither.
TEST_F(TwoUsbfsBoards, KorvanServeForAnAbsentBoardLeavesBothAlone)
{
    TempFolder folder;
    const std::string config = write_configuration(folder);
    const struct {
        const char* choice;
        const char* problem;
    } absent[] = {
        {"1-9", "no board at USB port 1-9; found 1-1 04b4:8613, 1-4.2 04b4:8613"},
        {"NOPE", "no board with serial NOPE; found 1-1 04b4:8613, 1-4.2 04b4:8613 serial ABC123"},
    };
    for (const auto& c : absent) {
        SCOPED_TRACE(c.choice);
        ChildProcess serve(serve_board(config, c.choice));
        const ChildProcess::Result result = serve.finish();
        EXPECT_EQ(result.status, EXIT_NO_BENCH);
        EXPECT_NE(result.err.find(c.problem), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    for (const SimulatedBoard* board : {first.get(), second.get()}) {
        EXPECT_TRUE(lines_starting(board->journal(), "control 40").empty());
        EXPECT_TRUE(wait_until([&] { return board->open_handles() == 0; }));
    }
}

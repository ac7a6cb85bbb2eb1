#include "ServedPort.hpp"
#include "support/ScpiClient.hpp"
#include "support/SimulatedStand.hpp"
#include "support/WaitUntil.hpp"

#include "control/ControlController.hpp"
#include "control/RegistersConfig.hpp"
#include "shell/NetworkServing.hpp"

#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using korvan::controller::Control;
using korvan::controller::NetworkServing;
using korvan::gui::RegistersConfig;
using korvan::sim::testing::ScpiClient;
using Word = SimulatedStand::Word;
using Words = std::vector<Word>;

namespace {

// Command codes of the shipped map, in the order a plan goes out.
constexpr unsigned REF = 0, CINT = 2, CMOD = 6, FRAC = 4, CTR1 = 8, CTR2 = 10, CTR3 = 12, PRW = 7,
                   PRA = 9;
constexpr unsigned PLAN_ORDER[] = {REF, CINT, CMOD, FRAC, CTR1, CTR2, CTR3, PRW, PRA};
constexpr std::size_t PLAN_SIZE = std::size(PLAN_ORDER);

// The reference divider the flood sets on the server: its plans then keep within the phase
// detector's limit.
constexpr std::uint32_t SERVED_R = 10;

// A "Set" whose words no FREQuency of the flood writes: its R is not the flood's, and its last
// four control words are not the server's zeros.
RegistersConfig distinct_set()
{
    RegistersConfig config{};
    config.r = 4;
    config.cint = 120;
    config.mod = 8;
    config.frac = 1;
    config.ctr2.cnt = 1;
    config.ctr3.pmt = 2;
    config.prw.lfmst = 5;
    config.pra.pra = 1;
    return config;
}

// The words of distinct_set(), as the controller packs them.
const Words SET_WORDS = {{REF, 4},        {CINT, 120}, {CMOD, 8}, {FRAC, 1},      {CTR1, 0},
                         {CTR2, 1u << 8}, {CTR3, 2},   {PRW, 5},  {PRA, 1u << 14}};

// A FREQuency of the flood: its R, and the last four words as *RST left them.
bool is_served_plan(const Words& group)
{
    return group[0].data == SERVED_R && group[5].data == 0 && group[6].data == 0 &&
           group[7].data == 0 && group[8].data == 0;
}

} // namespace

// A client floods FREQuency while the window's "Set" runs again and again: on the board, every
// nine words in a row are one writer's whole plan, in order. The window's SPI log is told of
// each word once the board is free; here it waits, after the word of REF a "Set" writes, for
// the flood to get one more plan through, so any gap "Set" leaves between its words is taken.
TEST(SetWhileServing, EveryNineWordGroupOnTheJournalIsOnePlan)
{
    SimulatedStand bench;
    NetworkServing serving;
    ASSERT_EQ(serving.start("127.0.0.1:0", "simulated"), QString());
    const std::uint16_t port = served_port(serving);
    Control controller;

    constexpr int MOST_FREQUENCIES = 20000;
    constexpr std::size_t SETS = 20;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::atomic<bool> sets_done{false};
    std::atomic<int> answered{0};
    std::string flood_errors; // read after the join
    std::thread client([&] {
        ScpiClient flood(port);
        flood.send_line("REF:FREQ 10MHz;REF:DIV " + std::to_string(SERVED_R));
        for (int i = 0;
             i < MOST_FREQUENCIES && !sets_done && std::chrono::steady_clock::now() < give_up;
             ++i) {
            // Each waits for the one before it, so the flood keeps pace with the board.
            const std::string mhz = std::to_string(3000 + i % 100) + ".345678";
            if (flood.ask("FREQ " + mhz + " MHz;*OPC?") != std::optional<std::string>("1"))
                return;
            ++answered;
        }
        flood_errors = flood.ask("SYST:ERR?").value_or("no answer");
    });
    korvan::EvalBoard& board = SimulatedStand::stand().board;
    std::atomic<int> flood_missed{0};
    board.set_spi_observer([&](const korvan::SpiExchange& exchange) {
        if (exchange.sent != (REF << 20 | SET_WORDS[0].data))
            return;
        const int seen = answered;
        if (!wait_until([&] { return answered > seen; }))
            ++flood_missed;
    });
    RegistersConfig config = distinct_set();
    std::vector<Control::Written> sets;
    for (std::size_t i = 0; i < SETS; ++i)
        sets.push_back(controller.write_configuration(&config));
    board.set_spi_observer(nullptr);
    sets_done = true;
    client.join();

    EXPECT_EQ(flood_errors, "0,\"No error\"");
    EXPECT_EQ(flood_missed, 0);
    for (const Control::Written& written : sets)
        EXPECT_EQ(written.words, PLAN_SIZE) << written.failure.toStdString();
    const Words words = bench.written_words();
    ASSERT_EQ(words.size() % PLAN_SIZE, 0u);
    std::size_t set_groups = 0;
    for (std::size_t start = 0; start < words.size(); start += PLAN_SIZE) {
        const Words group(words.begin() + static_cast<std::ptrdiff_t>(start),
                          words.begin() + static_cast<std::ptrdiff_t>(start + PLAN_SIZE));
        SCOPED_TRACE("the group at word " + std::to_string(start));
        for (std::size_t i = 0; i < PLAN_SIZE; ++i)
            ASSERT_EQ(group[i].command, PLAN_ORDER[i]);
        if (group == SET_WORDS)
            ++set_groups;
        else
            ASSERT_TRUE(is_served_plan(group)) << ::testing::PrintToString(group);
    }
    EXPECT_EQ(set_groups, SETS);
    EXPECT_GE(answered, static_cast<int>(SETS));
    EXPECT_EQ(bench.board().violations(), std::vector<std::string>{});
}

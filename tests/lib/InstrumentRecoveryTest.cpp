#include "support/SimulatedLab.hpp"
#include "support/WaitUntil.hpp"

#include <korvan/Stand.hpp>
#include <korvan/sim/ScpiServer.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

using korvan::sim::ServerFault;
using namespace chip_tools::errcode;

namespace {

std::string address_of(const korvan::sim::ScpiServer& server)
{
    return server.address() + ":" + std::to_string(server.port());
}

bool reachable(const korvan::Stand::InstrumentState& state)
{
    return state.connected && !state.failing;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

// The meter stops answering, then refuses connections, then comes back: each failed call says
// why, and the first call after its return goes through on a new connection, with its
// identity asked again, while the board hears nothing: no reconnect of the bench.
TEST_F(SimulatedLab, MeterComesBackWithoutReconnectAndTheBoardUntouched)
{
    config.put("stand.KeithleyMultimeter.Timeout", 100);
    connect();
    const auto pins = stand.board.pins();
    const unsigned board_connections = stand.board.connections();
    lab.board()->set_journal_enabled(true);
    lab.board()->clear_journal();
    korvan::sim::ScpiServer& meter = lab.multimeter();
    const std::string where = address_of(meter);
    double amps = 0;

    meter.set_fault(ServerFault::silent);
    EXPECT_EQ(stand.get_current(amps), device_io_failed);
    EXPECT_EQ(stand.last_problem(),
              "multimeter: MEAS:CURR:DC?: no reply from " + where + " within 100 ms");
    EXPECT_FALSE(reachable(stand.multimeter_state()));

    meter.set_fault(ServerFault::refuse);
    EXPECT_EQ(stand.get_current(amps), device_io_failed);
    EXPECT_EQ(stand.last_problem(),
              "multimeter: MEAS:CURR:DC?: could not reconnect: " + where + ": Connection refused");
    EXPECT_FALSE(stand.multimeter_state().connected);

    meter.set_fault(ServerFault::none);
    meter.clear_records();
    EXPECT_TRUE(wait_until([&] { return stand.get_current(amps) == success; },
                           std::chrono::seconds(10), std::chrono::milliseconds(20)));
    EXPECT_EQ(stand.last_problem(), "");
    EXPECT_TRUE(reachable(stand.multimeter_state()));
    EXPECT_EQ(stand.multimeter_state().identity, "Simulated,Multimeter,0,1.0");
    const std::vector<std::string> commands = meter.commands();
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(commands.begin(), commands.begin() + 2),
              (std::vector<std::string>{"*IDN?", "*CLS"}));

    EXPECT_EQ(stand.board.connections(), board_connections);
    EXPECT_EQ(stand.board.pins().pwdn, pins.pwdn);
    EXPECT_EQ(lab.board()->journal(), std::vector<std::string>{});
}

// A loop of calls to a meter that accepts connections but never answers: one attempt to
// reconnect, then the back-off fails the calls at once, saying so, instead of connecting for
// every call.
TEST_F(SimulatedLab, ConnectsToADeadMeterAreSpacedOut)
{
    config.put("stand.KeithleyMultimeter.Timeout", 50);
    connect();
    korvan::sim::ScpiServer& meter = lab.multimeter();
    meter.set_fault(ServerFault::silent);
    const int before = meter.connections();
    constexpr int CALLS = 40;
    for (int call = 0; call < CALLS; ++call) {
        double amps = 0;
        EXPECT_EQ(stand.get_current(amps), device_io_failed);
    }
    // One for the first attempt; the back-off may let one or two more through on a slow
    // machine, never one a call.
    EXPECT_LE(meter.connections() - before, 3);
    EXPECT_TRUE(
        contains(stand.last_problem(), "no connection to " + address_of(meter) + " for another "))
        << stand.last_problem();
}

// The reason of each refusal, whichever refused: the generator with its own words, the driver
// before sending; a call that goes through leaves none. Each thread reads its own.
TEST_F(SimulatedLab, EveryFailedSetSaysWhyToItsOwnThread)
{
    connect();
    struct Case {
        double dbm;
        errcode_t code;
        std::string problem;
    };
    const Case cases[] = {
        {25, device_io_failed, "generator refused :POW:AMPL 25 dBm: -222,\"Data out of range\""},
        {std::numeric_limits<double>::quiet_NaN(), incorrect_data_value,
         "generator refused :POW:AMPL nan dBm: not a finite number; nothing was sent"},
        {31, incorrect_data_value,
         "generator refused :POW:AMPL 31 dBm: beyond the generator's range of -144 to 30 dBm; "
         "nothing was sent"},
        {-10, success, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dbm);
        EXPECT_EQ(stand.set_level(c.dbm), c.code);
        EXPECT_EQ(stand.last_problem(), c.problem);
        EXPECT_TRUE(reachable(stand.generator_state()));
    }
    std::thread other([&] {
        EXPECT_EQ(stand.set_level(25), device_io_failed);
        EXPECT_TRUE(contains(stand.last_problem(), "-222"));
    });
    other.join();
    EXPECT_EQ(stand.last_problem(), "");
}

// A call that waits for a reply shows in the state as waiting, and no longer once it ends.
TEST_F(SimulatedLab, ACallWaitingForTheMeterShowsAsWaiting)
{
    config.put("stand.KeithleyMultimeter.Timeout", 60000);
    connect();
    EXPECT_FALSE(stand.multimeter_state().waiting);
    lab.multimeter().set_fault(ServerFault::silent);
    std::thread waiting([&] {
        double amps = 0;
        EXPECT_EQ(stand.get_current(amps), device_io_failed);
    });
    EXPECT_TRUE(wait_until([&] { return stand.multimeter_state().waiting; }));
    EXPECT_FALSE(stand.generator_state().waiting);
    stand.interrupt_instruments();
    waiting.join();
    stand.resume_instruments();
    EXPECT_FALSE(stand.multimeter_state().waiting);
}

#include "support/LockedChip.hpp"
#include "support/RecordingLab.hpp"
#include "support/SimulatedFx2.hpp"
#include "support/WaitUntil.hpp"

#include <korvan/Stand.hpp>
#include <korvan/sim/SimulatedBench.hpp>

#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using korvan::Stand;
using korvan::sim::SimulatedBench;
using korvan::sim::SimulatedMultimeter;
using namespace chip_tools::errcode;

namespace {

// Operations per thread: a count, not a time, so a slow machine or a sanitizer only makes the
// run longer, never lighter.
constexpr int OPERATIONS = 4000;
// Each thread queries an instrument at one operation in this many, at its own offset: a query
// over TCP takes far longer than a board exchange and would otherwise leave the board idle.
constexpr int INSTRUMENT_EVERY = 8;

// The chip locked at 100 MHz / 1 x 30 = 3000 MHz and powered up, with OSEL showing the lock:
// every reading the three threads take then has one right value, far from the others'.
constexpr double LOCKED_VCO_HZ = 3e9;
constexpr double LOCKED_AMPS =
    SimulatedMultimeter::RUNNING_AMPS + SimulatedMultimeter::LOCKED_EXTRA_AMPS;

// Registers that take no part in the frequency plan, so writing them keeps the lock; each
// belongs to one thread, so its content is what that thread wrote last.
constexpr unsigned char WINDOW_REGISTERS[] = {1, 3};    // LFM1, LFM2
constexpr unsigned char SCRIPT_REGISTERS[] = {5, 7, 9}; // LFM3, PRW, PRA

// The first thing a thread got wrong. A thread stops there: once a reply has gone astray,
// each later query of that instrument may wait out its whole timeout.
struct Mistake {
    std::string first;

    bool none() const { return first.empty(); }
    void check(bool right, const std::string& what, int operation)
    {
        if (!right && none())
            first = what + " at operation " + std::to_string(operation);
    }
};

std::string reading(const char* what, errcode_t code, double value)
{
    std::ostringstream text;
    text << what << " " << value << " (code " << code << ")";
    return text.str();
}

// A register value that differs from call to call and uses all 20 bits.
unsigned pattern(unsigned seed, int operation)
{
    return (static_cast<unsigned>(operation) * 2654435761u + seed) & 0xFFFFF;
}

// The whole simulated lab behind the bench singleton, connected and locked.
struct StressBench : ::testing::Test {
    SimulatedBench lab;
    Stand& stand = *Stand::instance();

    void SetUp() override
    {
        boost::property_tree::ptree config;
        boost::property_tree::read_xml(std::string(KORVAN_CONFIG_DIR) + "/Stand.xml", config);
        lab.configure(config);
        record_instruments(lab);
        stand.board.set_usb_backend(lab.board());
        ASSERT_EQ(stand.configure(config), success);
        ASSERT_EQ(stand.connect(), success);
        lock_chip_at_3000_mhz(stand);
        if (HasFatalFailure())
            return;
        // The generator takes its commands on its own thread: the identity and status asked
        // at the connect, then two settings, each with its error queue read.
        ASSERT_TRUE(wait_until(
            [&] { return lab.generator().commands().size() == 6 && lab.chip().locked(); }));
        lab.generator().clear_records();
    }

    ~StressBench() override { stand.disconnect(); }
};

// Holds each thread back until all of them are ready, so that their work overlaps.
class StartLine {
public:
    explicit StartLine(int threads) : waiting_(threads) {}
    void arrive_and_wait()
    {
        --waiting_;
        while (waiting_ > 0)
            std::this_thread::yield();
    }

private:
    std::atomic<int> waiting_;
};

} // namespace

// The window, the OUT polling and a script on one bench, as the program runs them: register
// writes checked by read-back, back-to-back OUT reads and register reads, each thread on
// registers of its own, with multimeter readings from two threads and generator commands
// between. A reply taken by the wrong caller shows as a wrong value: the readings of current,
// voltage and frequency lie orders of magnitude apart.
TEST_F(StressBench, ThreeThreadsKeepEveryExchangeWhole)
{
    StartLine start(3);
    Mistake window, poller, script;
    // Written by their own thread only, read after the join.
    // The window's generator commands in order, each followed by the error queue read that the
    // shipped configuration asks for.
    std::vector<std::string> sent;
    std::map<unsigned char, unsigned> last_window, last_script;

    const auto window_thread = [&] {
        start.arrive_and_wait();
        for (int k = 0; k < OPERATIONS && window.none(); ++k) {
            const unsigned char command = WINDOW_REGISTERS[k % 2];
            const unsigned value = pattern(command, k);
            unsigned read = ~0u;
            const errcode_t code = stand.write_register(command, value, read);
            last_window[command] = value;
            window.check(code == success && read == value,
                         "register " + std::to_string(command) + " read back " +
                             std::to_string(read) + " for " + std::to_string(value),
                         k);
            if (k % INSTRUMENT_EVERY != 0)
                continue;
            // Keeps the generator at the frequency of the lock: only the level changes.
            errcode_t told = success;
            switch (k / INSTRUMENT_EVERY % 3) {
            case 0: {
                const int level = -10 - k % 10;
                told = stand.set_level(level);
                sent.push_back(":POW:AMPL " + std::to_string(level) + " dBm");
                break;
            }
            case 1:
                told = stand.gen_power(true);
                sent.push_back(":OUTP ON");
                break;
            default:
                told = stand.set_frequency(100.0);
                sent.push_back(":FREQ 100 MHz");
            }
            sent.push_back("SYST:ERR?");
            window.check(told == success, "generator command failed", k);
        }
    };

    const auto poller_thread = [&] {
        start.arrive_and_wait();
        for (int k = 0; k < OPERATIONS && poller.none(); ++k) {
            bool out = false;
            const errcode_t code = stand.board.get_out(out);
            poller.check(code == success && out, "OUT read " + std::to_string(out), k);
            if (k % INSTRUMENT_EVERY == INSTRUMENT_EVERY / 2) {
                double amps = -1;
                const errcode_t meter = stand.get_current(amps);
                poller.check(meter == success && std::abs(amps - LOCKED_AMPS) <=
                                                     SimulatedMultimeter::RUNNING_NOISE_AMPS,
                             reading("current", meter, amps), k);
            }
        }
    };

    const auto script_thread = [&] {
        start.arrive_and_wait();
        for (int k = 0; k < OPERATIONS && script.none(); ++k) {
            const unsigned char command = SCRIPT_REGISTERS[k % 3];
            const unsigned value = pattern(command, k);
            unsigned read = ~0u;
            last_script[command] = value;
            const errcode_t written = stand.write_register(command, value);
            const errcode_t code = stand.read_register(command, read);
            script.check(written == success && code == success && read == value,
                         "register " + std::to_string(command) + " read " + std::to_string(read) +
                             " after writing " + std::to_string(value),
                         k);
            double value_read = -1;
            if (k % (2 * INSTRUMENT_EVERY) == 2) {
                const errcode_t meter = stand.get_voltage(value_read);
                script.check(meter == success &&
                                 std::abs(value_read - SimulatedMultimeter::SUPPLY_VOLTS) <=
                                     SimulatedMultimeter::VOLTAGE_NOISE_VOLTS,
                             reading("voltage", meter, value_read), k);
            } else if (k % (2 * INSTRUMENT_EVERY) == INSTRUMENT_EVERY + 2) {
                const errcode_t meter = stand.get_frequency(value_read);
                script.check(meter == success && value_read == LOCKED_VCO_HZ,
                             reading("frequency", meter, value_read), k);
            }
        }
    };

    std::thread threads[] = {std::thread(window_thread), std::thread(poller_thread),
                             std::thread(script_thread)};
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_TRUE(window.none()) << "window: " << window.first;
    EXPECT_TRUE(poller.none()) << "poller: " << poller.first;
    EXPECT_TRUE(script.none()) << "script: " << script.first;
    expect_no_violations(*lab.board());

    // Each register holds what its owner wrote last.
    for (const auto* last : {&last_window, &last_script})
        for (const auto& [command, value] : *last)
            EXPECT_EQ(lab.chip().register_value(command), value) << "register " << int(command);

    // Every generator command arrived whole and in order.
    ASSERT_TRUE(wait_until([&] { return lab.generator().commands().size() >= sent.size(); }));
    EXPECT_EQ(lab.generator().commands(), sent);
    EXPECT_TRUE(lab.generator().errors().empty()) << lab.generator().errors().front();
    EXPECT_TRUE(lab.multimeter().errors().empty()) << lab.multimeter().errors().front();
    EXPECT_TRUE(lab.chip().locked());
}

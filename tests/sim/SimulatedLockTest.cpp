#include "BoardFixture.hpp"
#include "ShippedChip.hpp"
#include "support/ScpiClient.hpp"
#include "support/WaitUntil.hpp"

#include <korvan/KorvanChip.hpp>
#include <korvan/sim/SimulatedBench.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

namespace t = korvan::sim::testing;
using chip_tools::errcode::success;
using korvan::sim::SimulatedBench;

// OSEL 3: OUT shows the lock detector.
constexpr std::uint32_t OSEL_LOCK = 3;

struct Plan {
    std::uint32_t r, n_int, frac, mod, pre;
};

// The lab as korvan --simulate has it, from the shipped configuration (VCO 2000 to 4000 MHz,
// Fpfd up to 100 MHz; PRE 0 from INT 23 up to 2000 MHz, PRE 1 from INT 75 up to 4000 MHz,
// PRE 2 from INT 240, PRE 3 free), its board running the firmware and its generator reached
// over SCPI. The plan goes in through the board's SPI command and OUT comes back the same way.
class SimulatedLock : public ::testing::Test {
protected:
    void SetUp() override
    {
        boost::property_tree::ptree config = t::shipped_config();
        ASSERT_EQ(lab.configure(config), success);
        ASSERT_EQ(map.load(config.get_child("stand.Registers")), success);
        handle = t::bring_up(*lab.board());
        ASSERT_NE(handle, nullptr);
    }

    void TearDown() override { lab.board()->close(handle); }

    void send(const std::string& commands)
    {
        ASSERT_EQ(generator.ask(commands + ";*OPC?"), "1") << commands;
    }

    void write(const korvan::chip::Register& reg, std::uint32_t data)
    {
        const std::uint32_t word = std::uint32_t{reg.command()} << 20 | data;
        ASSERT_EQ(
            t::send(*lab.board(), handle,
                    {0x03, static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8),
                     static_cast<std::uint8_t>(word >> 16)}),
            0);
        int result = 1;
        t::read(*lab.board(), handle, 3, result);
        ASSERT_EQ(result, 0);
    }

    void program(const Plan& plan)
    {
        write(map.ref, plan.r);
        write(map.cint, plan.n_int);
        write(map.frac, plan.frac);
        write(map.cmod, plan.mod);
        const std::uint32_t ctr1 = map.ctr1.field("PRE")->with_value(0, plan.pre);
        write(map.ctr1, map.ctr1.field("OSEL")->with_value(ctr1, OSEL_LOCK));
    }

    int out()
    {
        EXPECT_EQ(t::send(*lab.board(), handle, {0x05}), 0);
        int result = 1;
        const std::vector<std::uint8_t> reply = t::read(*lab.board(), handle, 1, result);
        EXPECT_EQ(result, 0);
        return reply.size() == 1 ? reply[0] : -1;
    }

    SimulatedBench lab;
    korvan::chip::Chip map;
    korvan::fx2::UsbHandle* handle = nullptr;
    t::ScpiClient generator{lab.generator().port()};
};

struct LockRow {
    const char* name;
    const char* reference; // the generator's frequency as a script sends it
    Plan plan;
    bool locks;
};

// A hair: 1 / 10^6 of Fpfd in N.
const LockRow LOCK_ROWS[] = {
    {"4/5 at its smallest INT, 86 MHz x 1000/43 = 2000 MHz", "86 MHz", {1, 23, 11, 43, 0}, true},
    {"4/5 an INT under its smallest, 88 MHz x 250/11 = 2000 MHz",
     "88 MHz",
     {1, 22, 8, 11, 0},
     false},
    {"4/5 a hair past its 2000 MHz", "80 MHz", {1, 25, 1, 1000000, 0}, false},
    {"8/9 at its smallest INT", "40 MHz", {1, 75, 0, 0, 1}, true},
    {"8/9 an INT under its smallest", "40 MHz", {1, 74, 1, 2, 1}, false},
    {"8/9 at its 4000 MHz", "50 MHz", {1, 80, 0, 0, 1}, true},
    {"8/9 a hair past its 4000 MHz", "50 MHz", {1, 80, 1, 1000000, 1}, false},
    {"16/17 at its smallest INT", "10 MHz", {1, 240, 0, 0, 2}, true},
    {"16/17 an INT under its smallest", "10 MHz", {1, 239, 1, 2, 2}, false},
    {"16/17 at the VCO's 4000 MHz", "16 MHz", {1, 250, 0, 0, 2}, true},
    {"16/17 a hair past the VCO's 4000 MHz", "16 MHz", {1, 250, 1, 1000000, 2}, false},
    {"HI at the VCO's 2000 MHz with an INT of 20", "100 MHz", {1, 20, 0, 0, 3}, true},
    {"HI a hair under the VCO's 2000 MHz", "100 MHz", {1, 19, 999999, 1000000, 3}, false},
    {"Fpfd at its 100 MHz", "100 MHz", {1, 30, 0, 0, 3}, true},
    {"Fpfd a hair past its 100 MHz", "100.000001 MHz", {1, 30, 0, 0, 3}, false},
    {"R dividing 200 MHz down to an Fpfd of 100 MHz", "200 MHz", {2, 30, 0, 0, 3}, true},
    {"2000 MHz exactly from 38.4 MHz / 3 under 8/9", "38.4 MHz", {3, 156, 1, 4, 1}, true},
    {"2000 MHz exactly from 38.4 MHz / 3 under 4/5", "38.4 MHz", {3, 156, 1, 4, 0}, true},
    {"4000 MHz exactly from 38.4 MHz / 3", "38.4 MHz", {3, 312, 1, 2, 1}, true},
    {"a hair past 4000 MHz from 38.4 MHz / 3", "38.4 MHz", {3, 312, 500001, 1000000, 1}, false},
    {"MOD 0 an integer N, FRAC ignored", "100 MHz", {1, 30, 7, 0, 3}, true},
    {"FRAC not below MOD", "100 MHz", {1, 29, 4, 4, 3}, false},
    {"R 0", "100 MHz", {0, 30, 0, 0, 3}, false},
    {"a reference other than the plan's 100 MHz, 60 MHz x 30 = 1800 MHz",
     "60 MHz",
     {1, 30, 0, 0, 3},
     false},
};

TEST_F(SimulatedLock, LocksOnlyOnPlansTheLimitsAllowAtTheEdgesToo)
{
    for (const LockRow& row : LOCK_ROWS) {
        SCOPED_TRACE(row.name);
        send(std::string("*RST;FREQ ") + row.reference + ";:OUTP ON");
        program(row.plan);
        EXPECT_EQ(out(), row.locks ? 1 : 0);
        EXPECT_EQ(lab.chip().locked(), row.locks);
    }
    EXPECT_TRUE(lab.board()->violations().empty());
}

// The reference is the generator's output and nothing else: none on a fresh lab, none while
// its output is off, and the loop follows every change at once.
TEST_F(SimulatedLock, FollowsTheGeneratorFromAFreshLabOn)
{
    program({1, 30, 0, 0, 3}); // 3000 MHz from 100 MHz
    EXPECT_EQ(out(), 0) << "a fresh lab's generator is off";
    struct Step {
        const char* commands;
        int out;
    };
    const Step steps[] = {
        {"FREQ 100 MHz", 0}, {"OUTP ON", 1}, {"FREQ 60 MHz", 0}, {"FREQ 100 MHz", 1},
        {"OUTP OFF", 0},     {"OUTP ON", 1}, {"*RST", 0},        {"FREQ 100 MHz;:OUTP ON", 1},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.commands);
        send(step.commands);
        EXPECT_EQ(out(), step.out);
    }
}

// A sweep of the reference moves the loop through its range: from 60 MHz the plan's N of 30 puts
// the VCO at 1800 MHz, below its 2000; from 100 MHz at 3000; from 140 MHz at 4200, above its 4000
// (and past the phase detector's limit). The loop follows each step as it comes.
TEST_F(SimulatedLock, ASweptReferenceMovesTheLoopInAndOutOfLock)
{
    program({1, 30, 0, 0, 3});
    send("FREQ 100 MHz;:OUTP ON;:FREQ:STAR 60 MHz;:FREQ:STOP 140 MHz;:SWE:POIN 3;"
         ":SWE:DWEL 0.02;:FREQ:MODE SWE");
    EXPECT_EQ(out(), 0) << "armed, the output waits at the sweep's start";
    EXPECT_EQ(lab.chip().reference_microhertz(), 60'000'000'000'000u);

    send("SWE:CONT:STAT ON");
    for (const int state : {1, 0, 1, 0}) {
        SCOPED_TRACE(state);
        EXPECT_TRUE(wait_until([&] { return out() == state; }));
    }

    // A single sweep up to 100 MHz ends there, locked; retraced, back at 60 MHz, out of lock.
    send("SWE:CONT:STAT OFF;:FREQ:STOP 100 MHz;:SWE:POIN 2;:LIST:RETR 0;:TSW");
    EXPECT_TRUE(
        wait_until([&] { return lab.chip().reference_microhertz() == 100'000'000'000'000u; }));
    EXPECT_EQ(out(), 1);
    // Long enough at 100 MHz that the look below cannot miss it.
    send("LIST:RETR 1;:SWE:DWEL 0.3;:INIT");
    EXPECT_TRUE(
        wait_until([&] { return lab.chip().reference_microhertz() == 100'000'000'000'000u; }));
    EXPECT_TRUE(wait_until([&] { return out() == 0; }));
    EXPECT_EQ(lab.chip().reference_microhertz(), 60'000'000'000'000u);

    // Back in CW the output is the frequency set before the sweep.
    send("FREQ:MODE CW");
    EXPECT_EQ(out(), 1);
    EXPECT_EQ(lab.chip().reference_microhertz(), 100'000'000'000'000u);
}

} // namespace

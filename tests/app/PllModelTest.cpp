/*
 * Checks the PLL arithmetic, Fpfd = Fref / R and Fvco = Fpfd * (N + FRAC / MOD), in both
 * directions. Each table row edits a fresh model and lists the state that must result, the
 * dividers as well as the frequencies. Most rows start from the same plan, so a row shows what its
 * own call changed and what it left alone.
 */
#include "control/PllModel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

using korvan::PllModel;

namespace {

struct Values {
    double fref;
    std::uint32_t r;
    std::uint32_t n;
    std::uint32_t frac;
    std::uint32_t mod;
    double fpfd;
    double fvco;
};

struct ModelCase {
    const char* name;
    std::function<void(PllModel&)> edit;
    Values expected;
};

// 100 MHz over 4 and N = 40 + 1/2: Fpfd 25, Fvco 1012.5; the fields of the shipped map.
void plan(PllModel& m)
{
    // Both limits are 1048575, the largest 20-bit number; the rows that run past the fields expect
    // exactly this value.
    m.set_divider_limits((1u << 20) - 1, (1u << 20) - 1);
    m.set_fref(100.0);
    m.set_r(4);
    m.set_n(40, 1, 2);
}

const double NAN_VALUE = std::numeric_limits<double>::quiet_NaN();

const ModelCase MODEL_CASES[] = {
    {"fresh model", [](PllModel&) {}, {0.0, 1, 0, 0, 0, 0.0, 0.0}},
    {"a plan gives Fpfd and Fvco", plan, {100.0, 4, 40, 1, 2, 25.0, 1012.5}},
    {"Fref keeps the dividers",
     [](PllModel& m) {
         plan(m);
         m.set_fref(200.0);
     },
     {200.0, 4, 40, 1, 2, 50.0, 2025.0}},
    {"R keeps every bit of its field",
     [](PllModel& m) {
         plan(m);
         // 65537 is 2^16 + 1, so a divider cut to 16 bits would show up as 1.
         m.set_r(65537);
     },
     {100.0, 65537, 40, 1, 2, 100.0 / 65537, 100.0 / 65537 * 40.5}},
    {"MOD 0 ignores FRAC",
     [](PllModel& m) {
         plan(m);
         m.set_n(40, 1, 0);
     },
     {100.0, 4, 40, 1, 0, 25.0, 1000.0}},
    {"Fpfd takes the nearest R, and INT keeps Fvco near",
     [](PllModel& m) {
         plan(m);
         m.set_fpfd(30.0); // R 3: 33.33 MHz; 1012.5 / 33.33 - 0.5 = 29.875
     },
     {100.0, 3, 30, 1, 2, 100.0 / 3, 100.0 / 3 * 30.5}},
    {"Fpfd far below the fields gives the largest R and INT",
     [](PllModel& m) {
         plan(m);
         // The wanted R is 100 / 1e-6 = 1e8 and the INT that would keep Fvco is above ten million,
         // so both stop at 1048575. With the kept half, N is 2^20 - 0.5.
         m.set_fpfd(1e-6);
     },
     {100.0, (1u << 20) - 1, (1u << 20) - 1, 1, 2, 100.0 / ((1u << 20) - 1),
      100.0 / ((1u << 20) - 1) * ((1u << 20) - 0.5)}},
    {"Fpfd above Fref gives R 1",
     [](PllModel& m) {
         plan(m);
         // 100 / 500 = 0.2 would round to R 0, so R stops at 1. INT follows from 1012.5 / 100 -
         // 0.5 = 9.625, rounded to 10, which gives 1050.
         m.set_fpfd(500.0);
     },
     {100.0, 1, 10, 1, 2, 100.0, 1050.0}},
    {"Fvco gives the nearest integer N",
     [](PllModel& m) {
         plan(m);
         // Setting Fvco clears FRAC and MOD, so 49.504 becomes 50 and Fvco lands on 1250.
         m.set_fvco(1237.6); // 49.504 steps of 25
     },
     {100.0, 4, 50, 0, 0, 25.0, 1250.0}},
    {"Fvco past the INT field gives its largest",
     [](PllModel& m) {
         plan(m);
         m.set_fvco(1e12);
     },
     {100.0, 4, (1u << 20) - 1, 0, 0, 25.0, 25.0 * ((1u << 20) - 1)}},
    {"Fref 0 is a plan of 0, in which Fvco cannot be placed",
     [](PllModel& m) {
         plan(m);
         m.set_fref(0.0);
         // Fpfd is 0, so no N can reach 1000; the dividers must stay as planned.
         m.set_fvco(1000.0);
     },
     {0.0, 4, 40, 1, 2, 0.0, 0.0}},
    {"arguments outside their domain change nothing",
     [](PllModel& m) {
         plan(m);
         // The calls run in a row on one model, so the untouched plan at the end covers them all.
         m.set_fref(-1.0);
         m.set_fref(NAN_VALUE);
         m.set_r(0);
         m.set_fpfd(0.0);
         m.set_fpfd(-3.0);
         m.set_fpfd(NAN_VALUE);
         m.set_fvco(-2.0);
         m.set_fvco(std::numeric_limits<double>::infinity());
     },
     {100.0, 4, 40, 1, 2, 25.0, 1012.5}},
};

TEST(PllModel, FpfdAndFvcoAreWhatTheDividersGive)
{
    for (const ModelCase& c : MODEL_CASES) {
        SCOPED_TRACE(c.name);
        PllModel model;
        c.edit(model);
        EXPECT_DOUBLE_EQ(model.get_fref(), c.expected.fref);
        EXPECT_EQ(model.get_r(), c.expected.r);
        EXPECT_EQ(model.get_n(), c.expected.n);
        EXPECT_EQ(model.get_frac(), c.expected.frac);
        EXPECT_EQ(model.get_mod(), c.expected.mod);
        EXPECT_DOUBLE_EQ(model.get_fpfd(), c.expected.fpfd);
        EXPECT_DOUBLE_EQ(model.get_fvco(), c.expected.fvco);
    }
}

} // namespace

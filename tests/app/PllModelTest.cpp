#include "control/PllModel.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

using korvan::PllModel;

namespace {

struct Values {
    double fref;
    unsigned short r;
    double fpfd;
    unsigned short n;
    double fvco;
};

struct ModelCase {
    const char* name;
    std::function<void(PllModel&)> edit;
    Values expected;
};

const double INF = std::numeric_limits<double>::infinity();

const ModelCase MODEL_CASES[] = {
    {"fresh model", [](PllModel&) {}, {1.0, 1, 1.0, 1, 1.0}},
    {"Fref derives Fpfd and Fvco",
     [](PllModel& m) { m.set_fref(100.0); },
     {100.0, 1, 100.0, 1, 100.0}},
    {"R divides the reference",
     [](PllModel& m) {
         m.set_fref(100.0);
         m.set_r(4);
     },
     {100.0, 4, 25.0, 1, 25.0}},
    {"fractional N: get_n keeps the integer part",
     [](PllModel& m) {
         m.set_fref(100.0);
         m.set_r(4);
         m.set_n(40.5);
     },
     {100.0, 4, 25.0, 40, 1012.5}},
    {"Fpfd derives R and leaves N and Fvco",
     [](PllModel& m) {
         m.set_fref(100.0);
         m.set_n(7.0);
         m.set_fpfd(10.0);
     },
     {100.0, 10, 10.0, 7, 700.0}},
    {"Fpfd quotient is truncated",
     [](PllModel& m) {
         m.set_fref(100.0);
         m.set_fpfd(30.0);
     },
     {100.0, 3, 30.0, 1, 100.0}},
    {"Fpfd above Fref gives R 0, then Fref gives infinity",
     [](PllModel& m) {
         m.set_fref(100.0);
         m.set_fpfd(200.0);
         m.set_r(0);
         m.set_fref(50.0);
     },
     {50.0, 0, INF, 1, INF}},
    {"R keeps its low 16 bits",
     [](PllModel& m) {
         m.set_fref(100000.0);
         m.set_fpfd(1.0);
     },
     {100000.0, 34464, 1.0, 1, 100000.0}},
    {"Fvco derives N only",
     [](PllModel& m) {
         m.set_fref(100.0);
         m.set_r(10);
         m.set_fvco(1234.5);
     },
     {100.0, 10, 10.0, 123, 1234.5}},
    {"get_n keeps the low 16 bits of the integer part",
     [](PllModel& m) { m.set_n(70000.7); },
     {1.0, 1, 1.0, 4464, 70000.7}},
    {"N beyond 32 bits reads as 0", [](PllModel& m) { m.set_n(3e9); }, {1.0, 1, 1.0, 0, 3e9}},
    {"zero and negative arguments change nothing",
     [](PllModel& m) {
         m.set_fref(0.0);
         m.set_fref(-1.0);
         m.set_fpfd(0.0);
         m.set_fvco(-2.0);
         m.set_n(0.0);
         m.set_r(0);
         m.set_fref(std::nan(""));
     },
     {1.0, 1, 1.0, 1, 1.0}},
};

TEST(PllModel, EditsKeepThePlanConsistent)
{
    for (const ModelCase& c : MODEL_CASES) {
        SCOPED_TRACE(c.name);
        PllModel model;
        c.edit(model);
        EXPECT_DOUBLE_EQ(model.get_fref(), c.expected.fref);
        EXPECT_EQ(model.get_r(), c.expected.r);
        EXPECT_DOUBLE_EQ(model.get_fpfd(), c.expected.fpfd);
        EXPECT_EQ(model.get_n(), c.expected.n);
        EXPECT_DOUBLE_EQ(model.get_fvco(), c.expected.fvco);
    }
}

} // namespace

#include "FrequencyPlannerSupport.hpp"

#include <korvan/PlanWords.hpp>

// The plan's numbers land in their fields and every other bit of the words stays.
TEST(PlanWords, WritesThePlanIntoItsFieldsAndKeepsEveryOtherBit)
{
    // ctr1 is LOW (3 bits) then PRE (3 bits); INT 16, FRAC and MOD 12, R 20 bits wide.
    const auto map = planner_test::chip_map(16, 12);
    korvan::Plan plan;
    plan.n_int = 0x1234;
    plan.frac = 0x056;
    plan.mod = 0xABC;
    plan.pre = 5;
    const korvan::PlanWords current{0xFFFFF, 0xF0000, 0xFF000, 0xFF000, 0xFFFFF,
                                    0x22,    0x33,    0x44,    0x55};
    const korvan::PlanWords words = korvan::plan_words(*map, plan, 0x00321, current);
    EXPECT_EQ(words.ref, 0x00321u);
    EXPECT_EQ(words.cint, 0xF1234u);
    EXPECT_EQ(words.frac, 0xFF056u);
    EXPECT_EQ(words.cmod, 0xFFABCu);
    EXPECT_EQ(words.ctr1, 0xFFFEFu); // PRE 5 in bits 3..5, LOW and the bits above kept
    EXPECT_EQ(words.ctr2, 0x22u);
    EXPECT_EQ(words.ctr3, 0x33u);
    EXPECT_EQ(words.prw, 0x44u);
    EXPECT_EQ(words.pra, 0x55u);

    // A map without the fields leaves every word as it was.
    const korvan::chip::Chip bare;
    const korvan::PlanWords kept = korvan::plan_words(bare, plan, 7, current);
    EXPECT_EQ(kept.ref, current.ref);
    EXPECT_EQ(kept.cint, current.cint);
    EXPECT_EQ(kept.ctr1, current.ctr1);
}

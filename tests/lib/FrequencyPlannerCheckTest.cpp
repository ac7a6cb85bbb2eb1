#include "FrequencyPlannerSupport.hpp"

using korvan::ExactHz;
using korvan::ExactOffset;
using korvan::PlanInput;
using planner_test::chip_planner;
using planner_test::expect_problems;
using planner_test::FIELD_20_BITS;
using planner_test::MHZ;
using planner_test::unlimited_planner;
using Wide = ExactHz::Wide;

TEST(FrequencyPlannerTest, CheckGivesFvcoAndEveryProblemOfASetting)
{
    struct Row {
        const char* name;
        PlanInput input;
        std::uint32_t n_int, frac, mod;
        const char* fvco_mhz; // nullptr: no Fvco can be computed
        std::vector<std::string> fragments;
    };
    const std::vector<Row> rows = {
        {"a working fractional setting", {{100 * MHZ}, 1, 0}, 30, 1, 8, "3012.5", {}},
        {"a working setting with a non-terminating Fvco",
         {{100 * MHZ}, 3, 0},
         100,
         1,
         3,
         "≈ 3344.444444444444",
         {}},
        {"a PRE without a minimum", {{100 * MHZ}, 1, 2}, 22, 1, 2, "2250", {}},
        {"a PRE past the table", {{100 * MHZ}, 1, 7}, 22, 1, 2, "2250", {}},
        {"a PRE below the table", {{100 * MHZ}, 1, -1}, 22, 1, 2, "2250", {}},
        {"Fref 0",
         {{0}, 1, 0},
         30,
         0,
         0,
         "0",
         {"Fref is 0 Hz", "Fvco 0 MHz is below the VCO's minimum of 2200 MHz"}},
        {"R 0", {{100 * MHZ}, 0, 0}, 30, 1, 8, nullptr, {"R is 0"}},
        {"FRAC while MOD is 0",
         {{100 * MHZ}, 1, 0},
         30,
         5,
         0,
         "3000",
         {"FRAC is 5 while MOD is 0"}},
        {"MOD above its field",
         {{100 * MHZ}, 1, 0},
         30,
         1,
         5000,
         "3000.02",
         {"MOD 5000 is above 4095, the largest its field holds"}},
        {"FRAC not below MOD",
         {{100 * MHZ}, 1, 0},
         30,
         8,
         8,
         "3100",
         {"FRAC 8 is not below MOD 8"}},
        {"INT 0 with MOD 0",
         {{100 * MHZ}, 1, 2},
         0,
         0,
         0,
         "0",
         {"INT is 0 with MOD 0", "Fvco 0 MHz is below the VCO's minimum"}},
        {"INT below the prescaler's minimum",
         {{100 * MHZ}, 1, 1},
         30,
         0,
         0,
         "3000",
         {"INT 30 is below 75, the smallest the prescaler counts to with PRE 1"}},
        {"INT above its field",
         {{10'000}, 1, 0},
         300'000,
         0,
         0,
         "3000",
         {"INT 300000 is above 65535, the largest its field holds"}},
        {"Fpfd above the phase detector's limit",
         {{300 * MHZ}, 1, 2},
         10,
         0,
         0,
         "3000",
         {"Fpfd 300 MHz (Fref / R) is above the phase detector's limit of 100 MHz"}},
        {"Fvco above the VCO",
         {{100 * MHZ}, 1, 0},
         45,
         0,
         0,
         "4500",
         {"Fvco 4500 MHz is above the VCO's maximum of 4400 MHz"}},
        {"Fvco below the VCO",
         {{100 * MHZ}, 1, 2},
         21,
         1,
         2,
         "2150",
         {"Fvco 2150 MHz is below the VCO's minimum of 2200 MHz"}},
        {"everything wrong at once",
         {{200 * MHZ}, 1, 1},
         0,
         5,
         0,
         "0",
         {"Fpfd 200 MHz", "FRAC is 5 while MOD is 0", "INT is 0 with MOD 0", "INT 0 is below 75",
          "Fvco 0 MHz is below"}},
    };
    const auto planner = chip_planner();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto checked = planner.check(row.input, row.n_int, row.frac, row.mod);
        if (row.fvco_mhz) {
            ASSERT_TRUE(checked.fvco.has_value());
            EXPECT_EQ(checked.fvco->to_mhz_text(), row.fvco_mhz);
        } else {
            EXPECT_FALSE(checked.fvco.has_value());
        }
        expect_problems(checked.problems, row.fragments);
    }
}

TEST(FrequencyPlannerTest, CheckKeepsFvcoExactAndReduced)
{
    const auto planner = unlimited_planner();
    EXPECT_EQ(planner.check({{100 * MHZ}, 1, 0}, 30, 1, 8).fvco, (ExactHz{3'012'500'000, 1}));
    EXPECT_EQ(planner.check({{100 * MHZ}, 3, 0}, 100, 1, 3).fvco, (ExactHz{30'100'000'000, 9}));
    // The largest input Fref less 1 µHz and every field at 20 bits; worked out apart.
    const PlanInput widest_input{{10'000'000'000'000'000'000u - 1, 1'000'000}, FIELD_20_BITS, 0};
    const auto widest =
        planner.check(widest_input, FIELD_20_BITS, FIELD_20_BITS - 1, FIELD_20_BITS);
    EXPECT_TRUE(widest.problems.empty());
    const Wide numerator =
        Wide{1'221'678'421'332'222} * 1'000'000'000'000'000 + 222'100'054'380'089;
    EXPECT_EQ(widest.fvco, (ExactHz{numerator, 122'167'725'625'000'000}));
    // Past the data word nothing is computed, and the fields say why.
    const auto past = planner.check({{100 * MHZ}, 1, 0}, 1u << 20, 0, 0);
    EXPECT_FALSE(past.fvco.has_value());
    expect_problems(past.problems, {"INT 1048576 is above 1048575, the largest its field holds"});
    expect_problems(planner.check({{100 * MHZ}, 1u << 20, 0}, 30, 0, 0).problems,
                    {"R 1048576 is above 1048575, the largest its field holds"});
    // A Fref finer than a microhertz is no input.
    const auto third = planner.check({{100 * MHZ, 3}, 1, 0}, 30, 0, 0);
    EXPECT_FALSE(third.fvco.has_value());
    expect_problems(third.problems,
                    {"Fref 100000000/3 Hz (≈ 33333333.333333 Hz) is not a frequency "
                     "the planner takes: whole microhertz up to 10 THz"});
}

TEST(FrequencyPlannerTest, MhzTextIsExactOrRoundedToTwelveDecimals)
{
    struct Row {
        const char* name;
        ExactHz value;
        const char* text;
    };
    const std::vector<Row> rows = {
        {"zero", {0, 1}, "0"},
        {"whole MHz", {3000 * MHZ, 1}, "3000"},
        {"trailing zeros trimmed", {3'012'500'000, 1}, "3012.5"},
        {"one Hz", {1, 1}, "0.000001"},
        {"an eighth of a Hz", {1, 8}, "0.000000125"},
        {"a third", {100 * MHZ, 3}, "≈ 33.333333333333"},
        {"two thirds round up", {200 * MHZ, 3}, "≈ 66.666666666667"},
        {"terminating only past 12 decimals", {1, 1024}, "≈ 0.000000000977"},
        {"rounding carries into the whole MHz",
         {60'000'000'000'000 - 1, 30'000'000},
         "≈ 2.000000000000"},
        {"1e16 Hz", {10'000'000'000'000'000, 1}, "10000000000"},
        {"1 Hz under 1e16", {9'999'999'999'999'999, 1}, "9999999999.999999"},
        {"a third of a Hz under 1e16", {29'999'999'999'999'999, 3}, "≈ 9999999999.999999666667"},
        {"past 2^64 Hz",
         {Wide{2'000'000'000'000'000} * 0xFFFF'FFFE'FFFF'FFFFull, 858'993'459},
         "≈ 42949672959999999997.671693562919"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.value.to_mhz_text(), row.text);
    }
    EXPECT_DOUBLE_EQ((ExactHz{100 * MHZ, 3}).to_hz(), 100e6 / 3);
    EXPECT_EQ((ExactHz{3'012'500'000, 1}).stated_as("Fvco"), "Fvco = 3012.5 MHz");
    EXPECT_EQ((ExactHz{100 * MHZ, 3}).stated_as("Fvco"), "Fvco ≈ 33.333333333333 MHz");
}

TEST(FrequencyPlannerTest, HzTextsAreExactOrTheReducedFraction)
{
    struct Row {
        const char* name;
        ExactOffset value;
        const char* exact;
        const char* rounded; // to six decimals
    };
    const std::vector<Row> rows = {
        {"zero", {{0, 1}, false}, "0", "0.000000"},
        {"a whole number", {{3'000'000'000, 1}, false}, "3000000000", "3000000000.000000"},
        {"a tenth below", {{2, 5}, true}, "-0.4", "-0.400000"},
        {"every digit of 2^-20", {{1, 1u << 20}, false}, "0.00000095367431640625", "0.000001"},
        {"a third", {{1, 3}, true}, "-1/3", "-0.333333"},
        {"two thirds round up", {{30'100'000'002, 9}, false}, "30100000002/9", "3344444444.666667"},
        {"rounding carries into the whole",
         {{2'999'999'999, 3'000'000'000}, false},
         "2999999999/3000000000",
         "1.000000"},
        {"past 2^64",
         {{Wide{1} << 100, 1}, false},
         "1267650600228229401496703205376",
         "1267650600228229401496703205376.000000"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(row.value.exact_text(), row.exact);
        EXPECT_EQ(row.value.rounded_text(6), row.rounded);
    }
    EXPECT_EQ(ExactOffset::between({3'000'000'000, 1}, {30'000'000'004, 10}),
              (ExactOffset{{2, 5}, true}));
    EXPECT_EQ(ExactOffset::between({1, 3}, {1, 4}), (ExactOffset{{1, 12}, false}));
    EXPECT_EQ(ExactOffset::between({1, 3}, {1, 3}), (ExactOffset{{0, 1}, false}));
    EXPECT_DOUBLE_EQ((ExactOffset{{2, 5}, true}).to_hz(), -0.4);
}

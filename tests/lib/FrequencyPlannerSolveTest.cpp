#include "FrequencyPlannerSupport.hpp"

#include <cmath>
#include <numeric>
#include <utility>

using korvan::ExactHz;
using korvan::FrequencyPlanner;
using korvan::Plan;
using korvan::PlanInput;
using planner_test::chip_limits;
using planner_test::chip_map;
using planner_test::chip_planner;
using planner_test::expect_problems;
using planner_test::FIELD_20_BITS;
using planner_test::gcd;
using planner_test::hz;
using planner_test::MHZ;
using planner_test::unlimited_planner;
using Wide = ExactHz::Wide;

namespace {

// The wanted N = Fvco * R / Fref as a fraction.
struct Target {
    Wide numerator;
    Wide denominator;
};

Target target_of(const PlanInput& input, const ExactHz& fvco)
{
    return {fvco.numerator * input.r * input.fref.denominator,
            Wide{fvco.denominator} * input.fref.numerator};
}

// |N_plan - N_wanted| is scaled / (target denominator * denominator); kept as a fraction so
// that plans near the target are compared exactly.
struct Offset {
    Wide scaled;
    Wide denominator;
};

Offset offset_of(const Target& target, Wide n_int, Wide frac, Wide mod)
{
    const Wide denominator = mod == 0 ? 1 : mod;
    const Wide achieved = (n_int * denominator + frac) * target.denominator;
    const Wide wanted = target.numerator * denominator;
    return {achieved > wanted ? achieved - wanted : wanted - achieved, denominator};
}

Offset offset_of(const Target& target, const Plan& plan)
{
    return offset_of(target, plan.n_int, plan.frac, plan.mod);
}

bool closer(const Offset& a, const Offset& b)
{
    return a.scaled * b.denominator < b.scaled * a.denominator;
}

// The oracle: every MOD up to mod_max with its nearest FRAC.
Offset brute_force_best(const Target& target, std::uint32_t mod_max)
{
    const Wide whole = target.numerator / target.denominator;
    const Wide rest = target.numerator % target.denominator;
    Offset best = offset_of(target, whole, 0, 0);
    for (std::uint32_t mod = 1; mod <= mod_max; ++mod) {
        const Wide frac = (2 * rest * mod + target.denominator) / (2 * target.denominator);
        const Offset candidate = offset_of(target, whole, frac, mod);
        if (closer(candidate, best))
            best = candidate;
    }
    return best;
}

// What every plan must be: FRAC / MOD reduced and below 1 (or MOD 0 with FRAC 0), and the
// exact Fvco that setting gives.
void expect_well_formed(const Plan& plan, const PlanInput& input)
{
    if (plan.mod == 0) {
        EXPECT_EQ(plan.frac, 0u);
    } else {
        EXPECT_GT(plan.frac, 0u);
        EXPECT_LT(plan.frac, plan.mod);
        EXPECT_EQ(std::gcd(plan.frac, plan.mod), 1u);
    }
    const Wide mod = plan.mod == 0 ? 1 : plan.mod;
    const Wide numerator = input.fref.numerator * (Wide{plan.n_int} * mod + plan.frac);
    const Wide denominator = Wide{input.fref.denominator} * input.r * mod;
    const Wide divisor = gcd(numerator, denominator);
    EXPECT_TRUE(plan.fvco.numerator == numerator / divisor &&
                plan.fvco.denominator == denominator / divisor)
        << "Fvco " << plan.fvco.to_mhz_text() << " MHz is not Fref / R * N reduced";
}

struct SolvedCase {
    const char* name;
    PlanInput input;
    std::uint64_t fvco_hz;
    std::uint64_t step_or_mod_bits; // the channel step for solve_step, the MOD field's width for
                                    // solve_best
    std::uint32_t n_int, frac, mod;
    const char* error_hz; // exact
};

void expect_plan(const SolvedCase& row, const korvan::PlanResult& result)
{
    ASSERT_TRUE(result.plan.has_value()) << (result.problems.empty() ? "" : result.problems[0]);
    EXPECT_TRUE(result.problems.empty());
    const Plan& plan = *result.plan;
    EXPECT_EQ(plan.n_int, row.n_int);
    EXPECT_EQ(plan.frac, row.frac);
    EXPECT_EQ(plan.mod, row.mod);
    EXPECT_EQ(plan.error.exact_text(), row.error_hz);
    // Relative to the wanted Fvco, not the achieved one: the two differ in the 7th digit here.
    EXPECT_NEAR(plan.error_ppm, plan.error.to_hz() / static_cast<double>(row.fvco_hz) * 1e6, 1e-12);
    expect_well_formed(plan, row.input);
}

} // namespace

TEST(FrequencyPlannerTest, SolveBestFindsTheClosestFractionTheModFieldAllows)
{
    const std::vector<SolvedCase> rows = {
        {"an exact eighth", {{100 * MHZ}, 1, 0}, 3'012'500'000, 12, 30, 1, 8, "0"},
        {"an integer N gives MOD 0", {{100 * MHZ}, 1, 0}, 3000 * MHZ, 12, 30, 0, 0, "0"},
        {"R divides the reference", {{100 * MHZ}, 4, 0}, 3'012'500'000, 12, 120, 1, 2, "0"},
        {"a fraction near 1 carries into INT",
         {{100 * MHZ}, 1, 0},
         3'099'999'000,
         12,
         31,
         0,
         0,
         "1000"},
        {"a fraction finer than 1/mod_max rounds away",
         {{100 * MHZ}, 1, 0},
         3'000'000'010,
         12,
         30,
         0,
         0,
         "-10"},
        {"1/mod_max beats 0", {{100 * MHZ}, 1, 0}, 3'000'300'000, 8, 30, 1, 255, "4700000/51"},
        {"a convergent under the MOD bound",
         {{100 * MHZ}, 1, 0},
         3'141'592'653,
         8,
         31,
         47,
         113,
         "30211/113"},
        {"a semiconvergent beats the convergent",
         {{100 * MHZ}, 1, 0},
         2'777'090'037,
         8,
         27,
         175,
         227,
         "561601/227"},
        {"a semiconvergent below the target",
         {{100 * MHZ}, 1, 0},
         4'130'549'411,
         8,
         41,
         73,
         239,
         "-1309229/239"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto mod_bits = static_cast<unsigned>(row.step_or_mod_bits);
        const auto result = chip_planner(mod_bits).solve_best(row.input, hz(row.fvco_hz));
        expect_plan(row, result);
        if (!result.plan)
            continue;
        const Target target = target_of(row.input, hz(row.fvco_hz));
        EXPECT_FALSE(
            closer(brute_force_best(target, (1u << mod_bits) - 1), offset_of(target, *result.plan)))
            << "a MOD of " << mod_bits << " bits comes closer";
    }
}

TEST(FrequencyPlannerTest, SolveBestIsNeverBeatenByAnyModUpToTheBound)
{
    // Spread over the VCO range; about one target in five is won by a semiconvergent.
    const auto planner = chip_planner(8);
    const PlanInput input{{100 * MHZ}, 1, 2};
    for (std::uint64_t k = 0; k < 500; ++k) {
        const ExactHz fvco = hz(2200 * MHZ + (k * 2'654'435'761) % (2200 * MHZ));
        SCOPED_TRACE(testing::Message() << "Fvco " << fvco.exact_text() << " Hz");
        const auto result = planner.solve_best(input, fvco);
        ASSERT_TRUE(result.plan.has_value());
        expect_well_formed(*result.plan, input);
        const Target target = target_of(input, fvco);
        EXPECT_FALSE(closer(brute_force_best(target, 255), offset_of(target, *result.plan)));
    }
}

TEST(FrequencyPlannerTest, SolveBestStaysExactAtTheEndsOfTheRanges)
{
    // The largest Fref less 1 µHz and 20-bit fields: Fref * N is about 2^100, far past 64 bits.
    // The plan is the closest fraction Python's Fraction.limit_denominator finds.
    const auto planner = unlimited_planner();
    const PlanInput input{{10'000'000'000'000'000'000u - 1, 1'000'000}, FIELD_20_BITS, 0};
    const ExactHz fvco{3'141'592'653'589'793, 1'000'000};
    const auto result = planner.solve_best(input, fvco);
    ASSERT_TRUE(result.plan.has_value());
    EXPECT_EQ(result.plan->n_int, 329u);
    EXPECT_EQ(result.plan->frac, 317523u);
    EXPECT_EQ(result.plan->mod, 756815u);
    expect_well_formed(*result.plan, input);
    EXPECT_EQ(result.plan->fvco.to_mhz_text(), "≈ 3141.592653589784");
    EXPECT_EQ(result.plan->error.exact_text(), "-2267388104761/264525762875000000");
    const Target target = target_of(input, fvco);
    EXPECT_FALSE(closer(brute_force_best(target, FIELD_20_BITS), offset_of(target, *result.plan)));
}

TEST(FrequencyPlannerTest, SolveStepPutsFvcoOnTheNearestChannel)
{
    const std::vector<SolvedCase> rows = {
        {"on the raster", {{100 * MHZ}, 4, 0}, 2'400'100'000, 100'000, 96, 1, 250, "0"},
        {"FRAC / MOD reduced", {{100 * MHZ}, 4, 0}, 2'400'200'000, 100'000, 96, 1, 125, "0"},
        {"off the raster, rounded to an integer N",
         {{100 * MHZ}, 4, 0},
         2'400'030'000,
         100'000,
         96,
         0,
         0,
         "-30000"},
        {"rounded up into the next INT",
         {{100 * MHZ}, 4, 0},
         2'424'999'900,
         100'000,
         97,
         0,
         0,
         "100"},
        {"Fref 26 MHz on a 25 kHz raster",
         {{26 * MHZ}, 1, 0},
         2'600'060'000,
         25'000,
         100,
         1,
         520,
         "-10000"},
        {"a step as coarse as Fpfd",
         {{10 * MHZ}, 1, 0},
         2'500'005'000,
         10 * MHZ,
         250,
         0,
         0,
         "-5000"},
    };
    const auto planner = chip_planner();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expect_plan(row, planner.solve_step(row.input, hz(row.fvco_hz), hz(row.step_or_mod_bits)));
    }
}

TEST(FrequencyPlannerTest, SolveStepStaysOnTheRasterAtTheEndsOfTheRanges)
{
    // Fpfd = 10 THz / 2^19 = 5^19 µHz and a step of 5^11 µHz: MOD 5^8 = 390625.
    const auto planner = unlimited_planner();
    const PlanInput input{{10'000'000'000'000}, 1u << 19, 0};
    const ExactHz step{48'828'125, 1'000'000};
    const auto result = planner.solve_step(input, {3'141'592'653'589'793, 1'000'000}, step);
    ASSERT_TRUE(result.plan.has_value());
    expect_well_formed(*result.plan, input);
    // The nearest channel, 64339818 steps: worked out apart.
    EXPECT_EQ(result.plan->error.exact_text(), "22.191457");
    EXPECT_EQ(result.plan->fvco, ExactHz::ratio(Wide{64'339'818} * 48'828'125, 1'000'000));

    expect_problems(
        planner.solve_step({{10'000'000'000'000}, 1, 0}, hz(5 * MHZ), {1, 1'000'000}).problems,
        {"A channel step of 0.000000000001 MHz needs MOD 10000000000000000000, above "
         "1048575, the largest its field holds"});
}

TEST(FrequencyPlannerTest, SolversRefuseWhatCannotWork)
{
    struct Row {
        const char* name;
        PlanInput input;
        ExactHz fvco;
        ExactHz step;
        bool step_only; // otherwise solve_best must refuse with the same problems
        std::vector<std::string> fragments;
    };
    const ExactHz step = hz(100'000);
    const std::vector<Row> rows = {
        {"Fref 0", {{0}, 1, 0}, hz(3000 * MHZ), step, false, {"Fref is 0 Hz"}},
        {"R 0",
         {{100 * MHZ}, 0, 0},
         hz(3000 * MHZ),
         step,
         false,
         {"R is 0: the reference divider must be at least 1"}},
        {"Fpfd above the phase detector's limit",
         {{200 * MHZ}, 1, 0},
         hz(3000 * MHZ),
         step,
         false,
         {"Fpfd 200 MHz (Fref / R) is above the phase detector's limit of 100 MHz"}},
        {"wanted Fvco 0",
         {{100 * MHZ}, 1, 0},
         hz(0),
         step,
         false,
         {"The wanted Fvco is 0 Hz",
          "The wanted Fvco 0 MHz is below the VCO's minimum of 2200 MHz"}},
        {"wanted Fvco above the VCO",
         {{100 * MHZ}, 1, 0},
         hz(5000 * MHZ),
         step,
         false,
         {"The wanted Fvco 5000 MHz is above the VCO's maximum of 4400 MHz"}},
        {"wanted Fvco finer than 1 µHz",
         {{100 * MHZ}, 1, 0},
         {30'000'000'000'000'001, 10'000'000},
         step,
         false,
         {"The wanted Fvco 3000000000.0000001 Hz is not a frequency the planner takes"}},
        {"INT below the prescaler's minimum (best takes another prescaler)",
         {{100 * MHZ}, 1, 1},
         hz(3000 * MHZ),
         step,
         true,
         {"INT 30 is below 75, the smallest the prescaler counts to with PRE 1"}},
        {"INT above its field",
         {{10'000}, 1, 0},
         hz(3000 * MHZ),
         hz(1000),
         false,
         {"INT 300000 is above 65535, the largest its field holds"}},
        {"step 0", {{100 * MHZ}, 4, 0}, hz(3000 * MHZ), hz(0), true, {"The channel step is 0 Hz"}},
        {"step below 1 µHz",
         {{100 * MHZ}, 4, 0},
         hz(3000 * MHZ),
         {1, 10'000'000},
         true,
         {"The channel step 0.0000001 Hz is not a frequency the planner takes"}},
        {"step coarser than Fpfd",
         {{100 * MHZ}, 4, 0},
         hz(3000 * MHZ),
         hz(30 * MHZ),
         true,
         {"The channel step of 30 MHz is larger than Fpfd 25 MHz"}},
        {"step too fine for the MOD field",
         {{100 * MHZ}, 4, 0},
         hz(3000 * MHZ),
         hz(1000),
         true,
         {"A channel step of 0.001 MHz needs MOD 25000, above 4095"}},
        {"step too fine, and not dividing",
         {{100 * MHZ}, 1, 0},
         hz(3000 * MHZ),
         hz(3000),
         true,
         {"A channel step of 0.003 MHz needs MOD 33333 + 1/3, above 4095"}},
        {"a step that does not divide Fpfd",
         {{26 * MHZ}, 1, 0},
         hz(2600 * MHZ),
         hz(30'000),
         true,
         {"The channel step of 30000 Hz does not divide Fpfd 26000000 Hz (Fpfd / step = 866 + "
          "2/3): the nearest steps that do are 13000000/433 Hz (≈ 30023.094688 Hz, MOD 866) "
          "and 26000000/867 Hz (≈ 29988.465975 Hz, MOD 867)"}},
        {"only the finer grid fits the MOD field",
         {{100 * MHZ}, 1, 0},
         hz(3000 * MHZ),
         hz(24'420),
         true,
         {"(Fpfd / step = 4095 + 5/1221): the nearest step that does is 20000000/819 Hz "
          "(≈ 24420.024420 Hz, MOD 4095)"}},
        {"nearest channel past the VCO's maximum",
         {{30 * MHZ}, 1, 0},
         hz(4399 * MHZ),
         hz(7'500'000),
         true,
         {"Fvco 4402.5 MHz is above the VCO's maximum of 4400 MHz"}},
        {"every input wrong at once",
         {{0}, 0, 0},
         hz(0),
         hz(0),
         true,
         {"Fref is 0 Hz", "R is 0", "The wanted Fvco is 0 Hz", "below the VCO's minimum",
          "The channel step is 0 Hz"}},
    };
    const auto planner = chip_planner();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto stepped = planner.solve_step(row.input, row.fvco, row.step);
        EXPECT_FALSE(stepped.plan.has_value());
        expect_problems(stepped.problems, row.fragments);
        if (row.step_only)
            continue;
        const auto best = planner.solve_best(row.input, row.fvco);
        EXPECT_FALSE(best.plan.has_value());
        expect_problems(best.problems, row.fragments);
    }
}

// The shipped prescalers (4/5 from INT 23 up to 2 GHz, 8/9 from 75 up to 4 GHz, 16/17 from 240
// without a limit) under a VCO wide enough to reach past each of them. A channel step keeps the
// schematic's PRE and says what is wrong with it; "best" keeps it when it works, else takes
// the lowest that does, and with none tells the schematic's problems.
TEST(FrequencyPlannerTest, PrescalerLimitsDecideWhichPreAPlanWorksWith)
{
    korvan::chip::PlanLimits limits = chip_limits();
    limits.vco_min_hz = 1000 * MHZ;
    limits.vco_max_hz = 6000 * MHZ;
    limits.min_int_by_pre = {{0, 23}, {1, 75}, {2, 240}};
    limits.max_hz_by_pre = {{0, 2000 * MHZ}, {1, 4000 * MHZ}};
    struct Row {
        const char* name;
        PlanInput input;
        std::uint64_t fvco_hz;
        std::vector<std::string> fragments; // of the schematic's PRE
        int best_pre;                       // -1: no prescaler works
    };
    const std::vector<Row> rows = {
        {"4/5 at its limit", {{100 * MHZ}, 4, 0}, 2000 * MHZ, {}, 0},
        {"4/5 past 2 GHz: best takes 8/9",
         {{100 * MHZ}, 4, 0},
         2'450'500'000,
         {"Fvco 2450.5 MHz is above 2000 MHz, the highest the prescaler takes in with PRE 0"},
         1},
        {"16/17 under its INT: best takes the lowest that works",
         {{100 * MHZ}, 4, 2},
         3000 * MHZ,
         {"INT 120 is below 240, the smallest the prescaler counts to with PRE 2"},
         1},
        {"a working 16/17 is kept", {{100 * MHZ}, 10, 2}, 3000 * MHZ, {}, 2},
        {"8/9 past 4 GHz: best takes 16/17",
         {{100 * MHZ}, 10, 1},
         4500 * MHZ,
         {"Fvco 4500 MHz is above 4000 MHz, the highest the prescaler takes in with PRE 1"},
         2},
        {"none works: the schematic's problems",
         {{100 * MHZ}, 4, 1},
         4500 * MHZ,
         {"Fvco 4500 MHz is above 4000 MHz, the highest the prescaler takes in with PRE 1"},
         -1},
    };
    const FrequencyPlanner planner(limits, *chip_map(16, 12));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto stepped = planner.solve_step(row.input, hz(row.fvco_hz), hz(100'000));
        expect_problems(stepped.problems, row.fragments);
        if (stepped.plan) {
            EXPECT_EQ(stepped.plan->pre, row.input.pre);
        }

        const auto best = planner.solve_best(row.input, hz(row.fvco_hz));
        if (row.best_pre < 0) {
            EXPECT_FALSE(best.plan.has_value());
            expect_problems(best.problems, row.fragments);
            continue;
        }
        ASSERT_TRUE(best.plan.has_value()) << best.problems.front();
        EXPECT_TRUE(best.problems.empty());
        EXPECT_EQ(best.plan->pre, row.best_pre);
        PlanInput chosen = row.input;
        chosen.pre = best.plan->pre;
        EXPECT_TRUE(planner.check(chosen, best.plan->n_int, best.plan->frac, best.plan->mod)
                        .problems.empty());
    }
}

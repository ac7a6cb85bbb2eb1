/*
 * Tests the two solvers of FrequencyPlanner: solve_best looks for the INT, FRAC and MOD closest to
 * a wanted Fvco, and solve_step picks the nearest channel of a given step. Expected settings come
 * from tables, while brute_force_best tries every MOD and supplies the distance solve_best must
 * match. Distances stay 128-bit fractions, so no rounding decides a comparison. The last two tests
 * cover refusals and the choice of prescaler.
 */
#include "FrequencyPlannerSupport.hpp"

#include <cmath>
#include <numeric>
#include <utility>

using korvan::FrequencyPlanner;
using korvan::Plan;
using korvan::PlanInput;
using planner_test::chip_bounds;
using planner_test::expect_problems;
using planner_test::FIELD_20_BITS;
using planner_test::MHZ;
using planner_test::unlimited_bounds;
using Wide = unsigned __int128;

namespace {

// Euclid's algorithm on 128-bit values: (24, 18) becomes (18, 6), then (6, 0), and gives 6. If a
// is smaller than b, the first pass merely swaps them. The result is zero only when both arguments
// are, so a caller that divides by it needs one nonzero argument.
Wide gcd(Wide a, Wide b)
{
    while (b != 0) {
        a %= b;
        std::swap(a, b);
    }
    return a;
}

// |N_plan - N_wanted| is scaled / (Fref * denominator); kept as a fraction so that plans are
// compared exactly.
struct Offset {
    Wide scaled;
    Wide denominator;
};

// Compares N = INT + FRAC / MOD with the wanted N = Fvco * R / Fref, both multiplied by Fref and
// the denominator so that nothing is divided. For Fref 100 MHz, R 1, INT 30, MOD 0 and a wanted
// 3000000010 Hz, achieved is 3000000000, so scaled is 10 over denominator 1.
Offset offset_of(const PlanInput& input, std::uint64_t fvco_hz, Wide n_int, Wide frac, Wide mod)
{
    // MOD 0 stands for a whole N and comes with FRAC 0; a denominator of 1 keeps the formulas
    // valid.
    const Wide denominator = mod == 0 ? 1 : mod;
    const Wide achieved = (n_int * denominator + frac) * input.fref_hz;
    const Wide wanted = Wide{fvco_hz} * input.r * denominator;
    // The values are unsigned, so the smaller is taken from the larger; otherwise the difference
    // would wrap.
    return {achieved > wanted ? achieved - wanted : wanted - achieved, denominator};
}

// Cross-multiplying drops the shared Fref, so both offsets must come from the same input. A tie is
// not closer, which lets a plan pass when another MOD comes equally near.
bool closer(const Offset& a, const Offset& b)
{
    return a.scaled * b.denominator < b.scaled * a.denominator;
}

// The oracle: every MOD up to mod_max with its nearest FRAC.
Offset brute_force_best(const PlanInput& input, std::uint64_t fvco_hz, std::uint32_t mod_max)
{
    // Widened before multiplying: at the ends of the ranges Fvco * R is about 3.3 * 10^21, past 64
    // bits.
    const Wide n_times_fref = Wide{fvco_hz} * input.r;
    const Wide whole = n_times_fref / input.fref_hz;
    const Wide rest = n_times_fref % input.fref_hz;
    // A whole N without a fraction is the distance to beat. INT stays at the rounded-down N for
    // every candidate, so a target nearer the next INT is reached through FRAC equal to MOD.
    Offset best = offset_of(input, fvco_hz, whole, 0, 0);
    for (std::uint32_t mod = 1; mod <= mod_max; ++mod) {
        // Rounds rest * mod / Fref to the nearest integer, halves up. For 3099999000 Hz at 100 MHz
        // and R 1, rest is 99999000 and MOD 1 gives (199998000 + 100000000) / 200000000 = 1, so 30
        // + 1/1 stands for N = 31, 1000 Hz off.
        const Wide frac = (2 * rest * mod + input.fref_hz) / (2 * Wide{input.fref_hz});
        const Offset candidate = offset_of(input, fvco_hz, whole, frac, mod);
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
        // A zero fraction has to come as MOD 0, so 0/8 fails here; 8/8 fails the next check, as it
        // belongs in INT.
        EXPECT_GT(plan.frac, 0u);
        EXPECT_LT(plan.frac, plan.mod);
        EXPECT_EQ(std::gcd(plan.frac, plan.mod), 1u);
    }
    const Wide mod = plan.mod == 0 ? 1 : plan.mod;
    // Fref / R * (INT + FRAC / MOD) as one fraction: 100 MHz, R 1 and 30 + 1/8 give 24100000000 /
    // 8, which the gcd of 8 reduces to 3012500000 / 1.
    const Wide numerator = Wide{input.fref_hz} * (Wide{plan.n_int} * mod + plan.frac);
    const Wide denominator = Wide{input.r} * mod;
    const Wide divisor = gcd(numerator, denominator);
    EXPECT_TRUE(plan.fvco.numerator == numerator / divisor &&
                plan.fvco.denominator == denominator / divisor)
        << "Fvco " << plan.fvco.to_mhz_text() << " MHz is not Fref / R * N reduced";
}

struct SolvedCase {
    const char* name;
    PlanInput input;
    std::uint64_t fvco_hz;
    std::uint64_t step_or_mod_max; // the channel step for solve_step, mod_max for solve_best
    std::uint32_t n_int, frac, mod;
    // Achieved minus wanted, so positive when the plan lands above the wanted Fvco.
    double error_hz;
};

// The ASSERT leaves only this function, not the test that called it, so a caller that goes on to
// use result.plan must check for itself that there is one.
void expect_plan(const SolvedCase& row, const korvan::PlanResult& result)
{
    ASSERT_TRUE(result.plan.has_value()) << (result.problems.empty() ? "" : result.problems[0]);
    EXPECT_TRUE(result.problems.empty());
    const Plan& plan = *result.plan;
    EXPECT_EQ(plan.n_int, row.n_int);
    EXPECT_EQ(plan.frac, row.frac);
    EXPECT_EQ(plan.mod, row.mod);
    EXPECT_NEAR(plan.error_hz, row.error_hz, 1e-6);
    // Relative to the wanted Fvco, not the achieved one: the two differ in the 7th digit here.
    EXPECT_NEAR(plan.error_ppm, row.error_hz / static_cast<double>(row.fvco_hz) * 1e6, 1e-12);
    expect_well_formed(plan, row.input);
}

} // namespace

TEST(FrequencyPlannerTest, SolveBestFindsTheClosestFractionTheModFieldAllows)
{
    // A semiconvergent is built from two neighbouring convergents of the continued fraction. For N
    // = 27.77090037 the convergent 37/48 is 6703.7 Hz low and the next has MOD 275, past the bound
    // of 255, while 175/227 = (4 * 37 + 27) / (4 * 48 + 35) is 2474 Hz high and wins. In the 1/255
    // row N is 30.003, where FRAC 0 would be 300000 Hz off against 92157.
    const std::vector<SolvedCase> rows = {
        {"an exact eighth", {100 * MHZ, 1, 0}, 3'012'500'000, 4095, 30, 1, 8, 0.0},
        {"an integer N gives MOD 0", {100 * MHZ, 1, 0}, 3000 * MHZ, 4095, 30, 0, 0, 0.0},
        {"R divides the reference", {100 * MHZ, 4, 0}, 3'012'500'000, 4095, 120, 1, 2, 0.0},
        {"a fraction near 1 carries into INT",
         {100 * MHZ, 1, 0},
         3'099'999'000,
         4095,
         31,
         0,
         0,
         1000.0},
        {"a fraction finer than 1/mod_max rounds away",
         {100 * MHZ, 1, 0},
         3'000'000'010,
         4095,
         30,
         0,
         0,
         -10.0},
        {"1/mod_max beats 0", {100 * MHZ, 1, 0}, 3'000'300'000, 255, 30, 1, 255, 92156.86274509804},
        {"a convergent under the MOD bound",
         {100 * MHZ, 1, 0},
         3'141'592'653,
         255,
         31,
         47,
         113,
         267.353982300885},
        {"a semiconvergent beats the convergent",
         {100 * MHZ, 1, 0},
         2'777'090'037,
         255,
         27,
         175,
         227,
         2474.013215859031},
        {"a semiconvergent below the target",
         {100 * MHZ, 1, 0},
         4'130'549'411,
         255,
         41,
         73,
         239,
         -5477.94560669456},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto mod_max = static_cast<std::uint32_t>(row.step_or_mod_max);
        const FrequencyPlanner planner(chip_bounds(mod_max));
        const auto result = planner.solve_best(row.input, row.fvco_hz);
        expect_plan(row, result);
        if (!result.plan)
            continue;
        const Offset best = brute_force_best(row.input, row.fvco_hz, mod_max);
        const Offset got = offset_of(row.input, row.fvco_hz, result.plan->n_int, result.plan->frac,
                                     result.plan->mod);
        EXPECT_FALSE(closer(best, got)) << "a MOD up to " << mod_max << " comes closer";
    }
}

TEST(FrequencyPlannerTest, SolveBestIsNeverBeatenByAnyModUpToTheBound)
{
    // Spread over the VCO range; about one target in five is won by a semiconvergent.
    constexpr std::uint32_t mod_max = 255;
    const FrequencyPlanner planner(chip_bounds(mod_max));
    // PRE 2 has no minimum INT in chip_bounds, so the lowest targets, with INT 22, work; PRE 0
    // asks for 23.
    const PlanInput input{100 * MHZ, 1, 2};
    for (std::uint64_t k = 0; k < 500; ++k) {
        // The targets are the same on every run and stay below 4400 MHz: k = 0 gives 2200000000
        // Hz, k = 1 gives 2200000000 + 454435761. The largest product, about 1.3 * 10^12, fits 64
        // bits.
        const std::uint64_t fvco_hz = 2200 * MHZ + (k * 2'654'435'761) % (2200 * MHZ);
        SCOPED_TRACE(testing::Message() << "Fvco " << fvco_hz << " Hz");
        const auto result = planner.solve_best(input, fvco_hz);
        ASSERT_TRUE(result.plan.has_value());
        expect_well_formed(*result.plan, input);
        const Offset got =
            offset_of(input, fvco_hz, result.plan->n_int, result.plan->frac, result.plan->mod);
        EXPECT_FALSE(closer(brute_force_best(input, fvco_hz, mod_max), got));
    }
}

TEST(FrequencyPlannerTest, SolveBestStaysExactAtTheEndsOfTheRanges)
{
    // Fref near 1e16 and 20-bit fields: Fref * N is about 2^93, far past 64 bits.
    const FrequencyPlanner planner(unlimited_bounds(FIELD_20_BITS));
    const PlanInput input{9'999'999'999'999'999, FIELD_20_BITS, 0};
    const std::uint64_t fvco_hz = 3'141'592'653'589'793;
    const auto result = planner.solve_best(input, fvco_hz);
    ASSERT_TRUE(result.plan.has_value());
    EXPECT_EQ(result.plan->n_int, 329419u);
    EXPECT_EQ(result.plan->frac, 152273u);
    EXPECT_EQ(result.plan->mod, 276020u);
    expect_well_formed(*result.plan, input);
    EXPECT_EQ(result.plan->fvco.to_mhz_text(), "≈ 3141592653.589793016987");
    // A double near 3.1 * 10^15 moves in steps of 0.5, so this error cannot come from subtracting
    // two doubles: the difference has to be formed exactly before it is converted.
    EXPECT_NEAR(result.plan->error_hz, 0.01698737311991953, 1e-9);
    const Offset got =
        offset_of(input, fvco_hz, result.plan->n_int, result.plan->frac, result.plan->mod);
    EXPECT_FALSE(closer(brute_force_best(input, fvco_hz, FIELD_20_BITS), got));
}

TEST(FrequencyPlannerTest, SolveStepPutsFvcoOnTheNearestChannel)
{
    // MOD is Fpfd / step, rounded, and FRAC the nearest whole channel. At Fpfd 25 MHz and 100 kHz
    // MOD is 250: 2400200000 Hz gives 2/250, reduced to 1/125, and 2424999900 Hz lies at 249.999
    // channels, which rounds to 250/250 and carries into INT 97. At 26 MHz and 30 kHz, 866.67
    // rounds to 867, so two channels make 59976.93 Hz, 9976.93 above the wanted 50000.
    const std::vector<SolvedCase> rows = {
        {"on the raster", {100 * MHZ, 4, 0}, 2'400'100'000, 100'000, 96, 1, 250, 0.0},
        {"FRAC / MOD reduced", {100 * MHZ, 4, 0}, 2'400'200'000, 100'000, 96, 1, 125, 0.0},
        {"off the raster, rounded to an integer N",
         {100 * MHZ, 4, 0},
         2'400'030'000,
         100'000,
         96,
         0,
         0,
         -30000.0},
        {"rounded up into the next INT",
         {100 * MHZ, 4, 0},
         2'424'999'900,
         100'000,
         97,
         0,
         0,
         100.0},
        {"a step that does not divide Fpfd",
         {26 * MHZ, 1, 0},
         2'600'050'000,
         30'000,
         100,
         2,
         867,
         9976.93194925029},
        {"a step as coarse as Fpfd", {10 * MHZ, 1, 0}, 2'500'005'000, 10 * MHZ, 250, 0, 0, -5000.0},
    };
    const FrequencyPlanner planner(chip_bounds());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expect_plan(row, planner.solve_step(row.input, row.fvco_hz, row.step_or_mod_max));
    }
}

TEST(FrequencyPlannerTest, SolveStepStaysWithinHalfAChannelAtTheEndsOfTheRanges)
{
    const FrequencyPlanner planner(unlimited_bounds(FIELD_20_BITS));
    const PlanInput input{9'999'999'999'999'999, FIELD_20_BITS, 0};
    const auto result = planner.solve_step(input, 3'141'592'653'589'793, 10'000);
    ASSERT_TRUE(result.plan.has_value());
    expect_well_formed(*result.plan, input);
    // Fpfd / round(Fpfd / 10 kHz) is the channel actually used: MOD is 953675 before reducing.
    const double channel_hz = 9'999'999'999'999'999.0 / FIELD_20_BITS / 953675.0;
    EXPECT_LE(std::abs(result.plan->error_hz), channel_hz / 2);

    // The MOD needed is 10^16, more than 32 bits hold, so it has to be compared with the bound
    // before it is narrowed to a field. The message must show it in full.
    expect_problems(planner.solve_step({10'000'000'000'000'000, 1, 0}, 5 * MHZ, 1).problems,
                    {"A channel step of 0.000001 MHz needs MOD 10000000000000000, above 1048575"});
}

TEST(FrequencyPlannerTest, SolversRefuseWhatCannotWork)
{
    struct Row {
        const char* name;
        PlanInput input;
        std::uint64_t fvco_hz;
        std::uint64_t step_hz;
        bool step_only; // otherwise solve_best must refuse with the same problems
        std::vector<std::string> fragments;
    };
    // Some problems appear only once a setting is worked out. The wanted 4399 MHz is itself
    // allowed, but 30 MHz / 7 MHz rounds to MOD 4, which puts channels 7.5 MHz apart, and the
    // nearest is 587 * 7.5 = 4402.5 MHz. A wanted Fvco of 0 counts as two problems: being zero and
    // being under the VCO's minimum.
    const std::vector<Row> rows = {
        {"Fref 0", {0, 1, 0}, 3000 * MHZ, 100'000, false, {"Fref is 0 Hz"}},
        {"R 0",
         {100 * MHZ, 0, 0},
         3000 * MHZ,
         100'000,
         false,
         {"R is 0: the reference divider must be at least 1"}},
        {"Fpfd above the phase detector's limit",
         {200 * MHZ, 1, 0},
         3000 * MHZ,
         100'000,
         false,
         {"Fpfd 200 MHz (Fref / R) is above the phase detector's limit of 100 MHz"}},
        {"wanted Fvco 0",
         {100 * MHZ, 1, 0},
         0,
         100'000,
         false,
         {"The wanted Fvco is 0 Hz",
          "The wanted Fvco 0 MHz is below the VCO's minimum of 2200 MHz"}},
        {"wanted Fvco above the VCO",
         {100 * MHZ, 1, 0},
         5000 * MHZ,
         100'000,
         false,
         {"The wanted Fvco 5000 MHz is above the VCO's maximum of 4400 MHz"}},
        {"INT below the prescaler's minimum (best takes another prescaler)",
         {100 * MHZ, 1, 1},
         3000 * MHZ,
         100'000,
         true,
         {"INT 30 is below 75, the smallest the prescaler counts to with PRE 1"}},
        {"INT above its field",
         {10'000, 1, 0},
         3000 * MHZ,
         1000,
         false,
         {"INT 300000 is above 65535, the largest its field holds"}},
        {"step 0", {100 * MHZ, 4, 0}, 3000 * MHZ, 0, true, {"The channel step is 0 Hz"}},
        {"step coarser than Fpfd",
         {100 * MHZ, 4, 0},
         3000 * MHZ,
         30 * MHZ,
         true,
         {"The channel step of 30 MHz is larger than Fpfd 25 MHz"}},
        {"step too fine for the MOD field",
         {100 * MHZ, 4, 0},
         3000 * MHZ,
         1000,
         true,
         {"A channel step of 0.001 MHz needs MOD 25000, above 4095"}},
        {"nearest channel past the VCO's maximum",
         {30 * MHZ, 1, 0},
         4399 * MHZ,
         7 * MHZ,
         true,
         {"Fvco 4402.5 MHz is above the VCO's maximum of 4400 MHz"}},
        {"every input wrong at once",
         {0, 0, 0},
         0,
         0,
         true,
         {"Fref is 0 Hz", "R is 0", "The wanted Fvco is 0 Hz", "below the VCO's minimum",
          "The channel step is 0 Hz"}},
    };
    const FrequencyPlanner planner(chip_bounds());
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto stepped = planner.solve_step(row.input, row.fvco_hz, row.step_hz);
        EXPECT_FALSE(stepped.plan.has_value());
        expect_problems(stepped.problems, row.fragments);
        // solve_best takes no step, so a wrong step cannot make it refuse, and it may move to
        // another PRE.
        if (row.step_only)
            continue;
        const auto best = planner.solve_best(row.input, row.fvco_hz);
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
    korvan::PlanBounds bounds = chip_bounds();
    bounds.vco_min_hz = 1000 * MHZ;
    bounds.vco_max_hz = 6000 * MHZ;
    bounds.min_int_by_pre = {23, 75, 240};
    bounds.max_hz_by_pre = {2000 * MHZ, 4000 * MHZ, std::nullopt};
    struct Row {
        const char* name;
        PlanInput input;
        std::uint64_t fvco_hz;
        std::vector<std::string> fragments; // of the schematic's PRE
        int best_pre;                       // -1: no prescaler works
    };
    // Fpfd is 25 MHz with R 4 and 10 MHz with R 10, which decides INT. At 2450.5 MHz INT is 98,
    // enough for PRE 1. At 3000 MHz with R 10, INT 300 would suit PRE 1 too, yet the working PRE 2
    // stays. At 4500 MHz with R 4, INT 180 is too small for PRE 2 and the frequency too high for
    // PRE 0 and 1.
    const std::vector<Row> rows = {
        {"4/5 at its limit", {100 * MHZ, 4, 0}, 2000 * MHZ, {}, 0},
        {"4/5 past 2 GHz: best takes 8/9",
         {100 * MHZ, 4, 0},
         2'450'500'000,
         {"Fvco 2450.5 MHz is above 2000 MHz, the highest the prescaler takes in with PRE 0"},
         1},
        {"16/17 under its INT: best takes the lowest that works",
         {100 * MHZ, 4, 2},
         3000 * MHZ,
         {"INT 120 is below 240, the smallest the prescaler counts to with PRE 2"},
         1},
        {"a working 16/17 is kept", {100 * MHZ, 10, 2}, 3000 * MHZ, {}, 2},
        {"8/9 past 4 GHz: best takes 16/17",
         {100 * MHZ, 10, 1},
         4500 * MHZ,
         {"Fvco 4500 MHz is above 4000 MHz, the highest the prescaler takes in with PRE 1"},
         2},
        {"none works: the schematic's problems",
         {100 * MHZ, 4, 1},
         4500 * MHZ,
         {"Fvco 4500 MHz is above 4000 MHz, the highest the prescaler takes in with PRE 1"},
         -1},
    };
    const FrequencyPlanner planner(bounds);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto stepped = planner.solve_step(row.input, row.fvco_hz, 100'000);
        expect_problems(stepped.problems, row.fragments);
        if (stepped.plan) {
            EXPECT_EQ(stepped.plan->pre, row.input.pre);
        }

        const auto best = planner.solve_best(row.input, row.fvco_hz);
        if (row.best_pre < 0) {
            EXPECT_FALSE(best.plan.has_value());
            expect_problems(best.problems, row.fragments);
            continue;
        }
        ASSERT_TRUE(best.plan.has_value()) << best.problems.front();
        EXPECT_TRUE(best.problems.empty());
        EXPECT_EQ(best.plan->pre, row.best_pre);
        // check takes PRE from the input, so the plan's PRE has to replace the schematic's;
        // otherwise a row where best switched would be judged by the prescaler it left.
        PlanInput chosen = row.input;
        chosen.pre = best.plan->pre;
        EXPECT_TRUE(planner.check(chosen, best.plan->n_int, best.plan->frac, best.plan->mod)
                        .problems.empty());
    }
}

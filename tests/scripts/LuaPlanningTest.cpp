#include "ScriptFixture.hpp"
#include "support/LibraryPlan.hpp"
#include "support/SimulatedStand.hpp"

#include <korvan/FrequencyPlanner.hpp>
#include <korvan/PlanWords.hpp>
#include <korvan/sim/SimulatedBoard.hpp>

#include <gmock/gmock.h>

#include <cstdint>
#include <string>
#include <vector>

using korvan::script::RunOutcome;
using Word = SimulatedStand::Word;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

const std::string PRELUDE = "local s = Stand.new()\n";
// Prints the plan's table, a field a line, or false and why.
const std::string SHOW = "local function show(ok, p)\n"
                         "  if not ok then print('false', p) return end\n"
                         "  for _, k in ipairs{'int', 'frac', 'mod', 'r', 'pre', 'fvco_text',\n"
                         "                     'error_text'} do print(p[k]) end\n"
                         "end\n";

std::vector<std::string> shown(const korvan::Plan& plan, std::uint32_t r)
{
    return {std::to_string(plan.n_int), std::to_string(plan.frac), std::to_string(plan.mod),
            std::to_string(r),          std::to_string(plan.pre),  plan.fvco.exact_text(),
            plan.error.exact_text()};
}

class LuaPlanning : public ScriptFixture {
protected:
    // Runs setup, then call with the board's journal cleared between them.
    Run after(const std::string& setup, const std::string& call)
    {
        const Run prepared = run(PRELUDE + setup);
        EXPECT_EQ(prepared.outcome, RunOutcome::finished) << prepared.message;
        bench_.board().clear_journal();
        return run(PRELUDE + SHOW + call);
    }

    SimulatedStand bench_;
};

TEST_F(LuaPlanning, ProgramWritesThePlannersPlan)
{
    struct Case {
        const char* what;
        std::string setup;
        std::string call;
        // What the library is asked.
        const char* fref_mhz;
        std::uint32_t r;
        int pre;
        const char* fvco_mhz;
        const char* step_hz;
    };
    const std::string at_100 = "assert(s:set_frequency(100))";
    const Case cases[] = {
        {"exact text, best", at_100, "show(s:program('3012.345678', nil, {r = 4}))", "100", 4, 0,
         "3012.345678", ""},
        {"a number means the decimal typed", at_100, "show(s:program(3012.345678, 0, {r = 4}))",
         "100", 4, 0, "3012.345678", ""},
        {"a step on its raster", at_100, "show(s:program('2450.5', 100000, {r = 4, pre = 1}))",
         "100", 4, 1, "2450.5", "100000"},
        {"a step as text", at_100, "show(s:program(3999.9, '250000.0', {r = 4, pre = 1}))", "100",
         4, 1, "3999.9", "250000"},
        {"the generator as set, read as the decimal set", "assert(s:set_frequency(122.88))",
         "show(s:program(3333.333333, nil, {r = 5}))", "122.88", 5, 0, "3333.333333", ""},
        {"Fref, R and PRE from the options", at_100,
         "show(s:program(3000, nil, {fref_mhz = '10', r = 1, pre = 2}))", "10", 1, 2, "3000", ""},
        {"R and PRE from the chip image",
         at_100 + " s:write_ref(8) s:write_ctr1(s:field('ctr1', 'PRE', 2))",
         "show(s:program(3200.5, 500000))", "100", 8, 2, "3200.5", "500000"},
        {"without R and PRE known: 1, and the lowest prescaler that works", at_100,
         "show(s:program(3000, nil, {fref_mhz = 10}))", "10", 1, 0, "3000", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const korvan::Plan plan = library_plan(c.fref_mhz, c.r, c.pre, c.fvco_mhz, c.step_hz);
        const Run result = after(c.setup, c.call);
        EXPECT_EQ(result.outcome, RunOutcome::finished) << result.message;
        EXPECT_THAT(result.lines, ElementsAreArray(shown(plan, c.r)));
        EXPECT_EQ(bench_.written_words(), plan_words_of(plan, c.r));
        EXPECT_EQ(bench_.board().violations(), std::vector<std::string>{});
        // The next case starts from an image that knows nothing.
        SimulatedStand::stand().disconnect();
        ASSERT_EQ(SimulatedStand::stand().connect(), 0);
    }
}

// s:plan gives the table s:program would and writes nothing; its numbers agree with its texts.
TEST_F(LuaPlanning, PlanWritesNothing)
{
    const Run result = after("assert(s:set_frequency(100))",
                             "local ok, p = s:plan('2450.5', nil, {r = 4})\n"
                             "print(tostring(ok), p.int, p.frac, p.mod, p.pre, p.fvco_text,\n"
                             "      p.fvco_mhz, p.error_text, p.error_hz, p.error_ppm)");
    EXPECT_EQ(result.outcome, RunOutcome::finished) << result.message;
    EXPECT_THAT(result.lines, ElementsAre("true\t98\t1\t50\t1\t2450500000\t2450.5\t0\t0.0\t0.0"));
    EXPECT_THAT(bench_.written_words(), IsEmpty());
}

// What the planner refuses, and what a script gives where a frequency or a choice goes: false
// and why, and nothing written.
TEST_F(LuaPlanning, RefusalsSayWhyAndWriteNothing)
{
    struct Case {
        const char* call;
        const char* reason;
    };
    const Case cases[] = {
        {"s:program(4500, nil, {r = 4})",
         "The wanted Fvco 4500 MHz is above the VCO's maximum of 4000 MHz"},
        {"s:program(4500, nil, {r = 0})", "R is 0: the reference divider must be at least 1 "
                                          "The wanted Fvco 4500 MHz is above the VCO's maximum of "
                                          "4000 MHz"},
        {"s:program(3000, 300000, {r = 1})",
         "The channel step of 300000 Hz does not divide Fpfd 100000000 Hz (Fpfd / step = 333 + "
         "1/3): the nearest steps that do are 100000000/333 Hz (≈ 300300.300300 Hz, MOD 333) and "
         "50000000/167 Hz (≈ 299401.197605 Hz, MOD 334)"},
        {"s:program(3000, nil, {r = 1})",
         "Fvco 3000 MHz is above 2000 MHz, the highest the prescaler takes in with PRE 0"},
        {"s:program('3000.0000000000001')", "The wanted Fvco: \"3000.0000000000001\" MHz has a "
                                            "digit finer than 1 µHz, the finest step "
                                            "taken"},
        {"s:program('3 GHz')", "The wanted Fvco: \"3 GHz\" MHz is not a decimal number"},
        {"s:program(-3000)",
         "The wanted Fvco: \"-3000\" MHz is negative: a frequency is at least 0"},
        {"s:program(1/0)", "The wanted Fvco: \"inf\" MHz is not a decimal number"},
        {"s:program()", "The wanted Fvco: no frequency given"},
        {"s:program(true)", "The wanted Fvco: a boolean is not a frequency"},
        {"s:program(3000, {})", "The channel step: a table is not a frequency"},
        {"s:program(3000, 1e-7)",
         "The channel step: \"1e-07\" Hz has a digit finer than 1 µHz, the finest step taken"},
        {"s:program(3000, nil, 4)", "options 4 is not a table"},
        {"s:program(3000, nil, {fref_mhz = 'x'})", "Fref: \"x\" MHz is not a decimal number"},
        {"s:program(3000, nil, {r = 2.5})", "options.r 2.5 is not a non-negative integer"},
        {"s:program(3000, nil, {pre = -1})", "options.pre -1 is not a non-negative integer"},
        {"s:program(3000, nil, {pre = 8})", "PRE 8 is above 7, the largest CTR1's PRE field holds"},
        {"s:program(3000, nil, {r = 1 << 32})", "R 4294967296 is above 4294967295"},
        {"s:plan(3000, nil, {r = 1 << 20})", "R 1048576 is above 1048575, the largest its field "
                                             "holds"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const Run result = after("assert(s:set_frequency(100))",
                                 std::string("local ok, why = ") + c.call +
                                     " print(tostring(ok), why, select('#', " + c.call + "))");
        EXPECT_EQ(result.outcome, RunOutcome::finished) << result.message;
        EXPECT_THAT(result.lines, ElementsAre("false\t" + std::string(c.reason) + "\t2"));
        EXPECT_THAT(bench_.written_words(), IsEmpty());
    }
}

// Fref is the generator's as last set through the bench: without one, the reason says how to
// give it.
TEST_F(LuaPlanning, WithoutAReferenceTheReasonSaysHowToGiveOne)
{
    const Run result = after("", "print(select(2, s:plan(3000, nil, {r = 4})))");
    EXPECT_EQ(result.outcome, RunOutcome::finished) << result.message;
    EXPECT_THAT(result.lines, ElementsAre("No reference frequency: set the generator with "
                                          "s:set_frequency(MHz) or give options.fref_mhz"));
}

// The words the plan does not set keep what the chip image holds: OSEL and the other control
// registers as last written, 0 for those it does not know.
TEST_F(LuaPlanning, ProgramKeepsWhatTheImageHolds)
{
    const Run result = after("assert(s:set_frequency(100)) assert(s:generator_power(1))\n"
                             "assert(s:write_ctr1(s:field('ctr1', 'OSEL', 3)))\n"
                             "assert(s:write_ctr2(0x123)) assert(s:write_pra(0x4567))",
                             "assert(s:program(3000, nil, {r = 4})) assert(s:set_pwdn(false))\n"
                             "Stand.csleep(20) print(select(2, s:get_out()))");
    EXPECT_EQ(result.outcome, RunOutcome::finished) << result.message;
    EXPECT_THAT(result.lines, ElementsAre("1"));
    korvan::PlanWords current;
    current.ctr1 = 3u << 9;
    current.ctr2 = 0x123;
    current.pra = 0x4567;
    const std::vector<Word> words = bench_.written_words();
    ASSERT_EQ(words.size(), korvan::PLAN_WORD_COUNT);
    EXPECT_EQ(words, plan_words_of(library_plan("100", 4, 0, "3000", ""), 4, current));
    EXPECT_EQ(words[4], (Word{8, 3u << 9 | 1u << 3})); // OSEL kept, PRE 1 (8/9) set
}

// A write that fails says how far it got.
TEST_F(LuaPlanning, AFailedWriteSaysHowManyWordsWentThrough)
{
    bench_.board().inject_fault(korvan::sim::UsbStep::bulk_out, korvan::sim::UsbFault::error, 3);
    const Run result =
        run(PRELUDE + "assert(s:set_frequency(100))\n"
                      "local ok, why = s:program(3000, nil, {r = 4}) print(tostring(ok), why)");
    EXPECT_EQ(result.outcome, RunOutcome::finished) << result.message;
    EXPECT_THAT(result.lines, ElementsAre("false\tdevice_io_failed, 3 of 9 words written"));
}

TEST_F(LuaPlanning, FieldSetsOneFieldOfTheImagesWord)
{
    const Run result =
        run(PRELUDE + "print(s:field('ctr1', 'OSEL', 3))\n"
                      "assert(s:write_ctr1(0xFFFFF)) print(s:field('ctr1', 'PRE', 0))\n"
                      "print(s:field('ref', 'R', '12'))");
    EXPECT_EQ(result.outcome, RunOutcome::finished) << result.message;
    EXPECT_THAT(result.lines,
                ElementsAre(std::to_string(3u << 9), std::to_string(0xFFFFFu & ~(7u << 3)), "12"));

    struct Case {
        const char* call;
        const char* error;
    };
    const Case misuse[] = {
        {"s:field('ctr9', 'OSEL', 3)", "bad argument #1 to 'field' (no such register in the map)"},
        {"s:field('ctr1', 'OSELX', 3)",
         "bad argument #2 to 'field' (no such field in the register)"},
        {"s:field('ctr1', 'OSEL', 32)",
         "bad argument #3 to 'field' (does not fit the field (0 to 31))"},
        {"s:field('ctr1', 'OSEL', -1)",
         "bad argument #3 to 'field' (does not fit the field (0 to 31))"},
        {"s:field('ctr1', 'OSEL', 1.5)", "bad argument #3 to 'field' (number has no integer"},
    };
    for (const Case& c : misuse) {
        SCOPED_TRACE(c.call);
        const Run failed = run(PRELUDE + c.call);
        EXPECT_EQ(failed.outcome, RunOutcome::failed);
        EXPECT_THAT(failed.message, ::testing::HasSubstr(c.error));
    }
}

} // namespace

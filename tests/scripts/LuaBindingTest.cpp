#include "PrintCases.hpp"
#include "ScriptFixture.hpp"
#include "support/SimulatedStand.hpp"

#include <korvan/sim/SimulatedBoard.hpp>
#include <korvan/sim/SimulatedMultimeter.hpp>

#include <gmock/gmock.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

using korvan::script::RunOutcome;
using korvan::script::ScriptEngine;
using korvan::sim::UsbFault;
using korvan::sim::UsbStep;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

namespace {

// The scripts below start from "s", a bench object.
const std::string PRELUDE = "local s = Stand.new()\n";
// R 1, INT 30 from the generator's 100 MHz: a 3000 MHz VCO, in range; CTR1's PRE 3, the
// prescaler the shipped limits leave free, and OSEL on the lock detector.
const std::string LOCKED_PLAN = "s:set_frequency(100) s:generator_power(1)\n"
                                "s:set_pwdn(false) s:write_ref(1) s:write_cint(30) s:write_cmod(0)"
                                " s:write_ctr1(3 << 9 | 3 << 3)\n";

class LuaBinding : public ScriptFixture {
protected:
    SimulatedStand bench_;
};

// The bench with a multimeter that takes its questions and never answers, each waited for up
// to ten minutes.
class SilentMeter : public ScriptFixture {
protected:
    SilentMeter() { bench_.lab().multimeter().set_fault(korvan::sim::ServerFault::silent); }

    SimulatedStand bench_{[](boost::property_tree::ptree& config) {
        config.put("stand.KeithleyMultimeter.Timeout", 600000);
    }};
};

// A host that asks its engine to stop when the script prints "stop".
class StopOnPrint : public Recorder {
public:
    void print(const std::string& text) override
    {
        Recorder::print(text);
        if (text == "stop")
            engine->stop();
    }

    ScriptEngine* engine = nullptr;
};

TEST_F(LuaBinding, ResultsOfTheBenchFunctions)
{
    struct Case {
        const char* what;
        std::function<void(SimulatedStand&)> arrange;
        std::string source;
        std::vector<std::string> lines;
    };
    const auto nothing = [](SimulatedStand&) {};
    const Case cases[] = {
        {"vid_pid",
         nothing,
         "print(tostring((s:vid_pid())), select(2, s:vid_pid()))",
         {"true\t1204\t34323"}},
        {"fw_id", nothing, "local ok, id = s:fw_id() print(tostring(ok), id)", {"true\t23"}},
        {"spi_capacity",
         nothing,
         "local ok, c = s:spi_capacity() print(tostring(ok), c)",
         {"true\t24"}},
        {"read_register",
         [](SimulatedStand& lab) { lab.chip().set_register_value(9, 0x12345); },
         "local ok, v = s:read_register(9) print(tostring(ok), v, math.type(v))",
         {"true\t74565\tinteger"}},
        {"read_register cuts the command to 8 bits",
         [](SimulatedStand& lab) { lab.chip().set_register_value(9, 0x12345); },
         "print(select(2, s:read_register(256 + 9)))",
         {"74565"}},
        {"get_out on a locked chip is true, 1",
         nothing,
         LOCKED_PLAN + "local ok, out = s:get_out() print(tostring(ok), out, math.type(out))",
         {"true\t1\tinteger"}},
        {"get_out with OSEL tied to 0",
         nothing,
         LOCKED_PLAN +
             "s:write_ctr1(6 << 9 | 3 << 3) local ok, out = s:get_out() print(tostring(ok), out)",
         {"true\t0"}},
        {"get_frequency reads the locked output",
         nothing,
         LOCKED_PLAN +
             "local ok, f = s:get_frequency() print(tostring(ok), string.format('%.0f', f))",
         {"true\t3000000000"}},
        {"get_current is low in power-down",
         nothing,
         "s:set_pwdn(true) local _, low = s:get_current() s:set_pwdn(false)\n"
         "local ok, high = s:get_current()\n"
         "print(tostring(ok), tostring(low < 1e-4), tostring(high > 1e-3), math.type(high))",
         {"true\ttrue\ttrue\tfloat"}},
        {"get_voltage",
         nothing,
         "local ok, v = s:get_voltage() print(tostring(ok), tostring(math.abs(v - 3.3) < 0.01))",
         {"true\ttrue"}},
        {"two objects drive one bench",
         nothing,
         "local a, b = Stand.new(), Stand.new(5, 'ignored')\n"
         "print(tostring(rawequal(a, b))) a:write_register(3, 11) print(select(2, "
         "b:read_register(3)))",
         {"false", "11"}},
        {"Stand is the objects' metatable and its own __index",
         nothing,
         "print(tostring(getmetatable(s) == Stand), tostring(Stand.__index == Stand))",
         {"true\ttrue"}},
        {"every function, by name",
         nothing,
         "local names = {}\n"
         "for name, value in pairs(Stand) do\n"
         "  if type(value) == 'function' then names[#names + 1] = name end\n"
         "end\n"
         "table.sort(names) print(#names, table.concat(names, ' '))",
         {"31\tcsleep field fw_id generator_power get_current get_frequency get_out get_voltage "
          "new plan program read_register set_direct set_frequency set_level set_pwdn "
          "spi_capacity vid_pid "
          "write_cint write_cmod write_ctr1 write_ctr2 write_ctr3 write_frac write_lfm1 "
          "write_lfm2 write_lfm3 write_pra write_prw write_ref write_register"}},
        {"an argument error can be caught",
         nothing,
         "print(tostring(pcall(Stand.fw_id, 1))) print('after')",
         {"false", "after"}},
        // Last: a fault can leave the board out of step for what follows.
        {"a failing write gives false and the script goes on",
         [](SimulatedStand& lab) {
             lab.lab().board()->inject_fault(UsbStep::bulk_out, UsbFault::error);
         },
         "local ok, why = s:write_cint(1) print(tostring(ok), why) print('after')",
         {"false\tdevice_io_failed", "after"}},
        {"a failing read gives false and 0",
         [](SimulatedStand& lab) {
             lab.lab().board()->inject_fault(UsbStep::bulk_in, UsbFault::error);
         },
         "local ok, id = s:fw_id() print(tostring(ok), id)",
         {"false\t0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange(bench_);
        const Run result = run(PRELUDE + c.source);
        EXPECT_EQ(result.outcome, RunOutcome::finished) << result.message;
        EXPECT_THAT(result.lines, ElementsAreArray(c.lines));
    }
}

TEST_F(LuaBinding, RegisterWritesTakeWhatLuaReadsAsAnInteger)
{
    struct Case {
        const char* arguments;
        unsigned command;
        std::uint32_t value;
    };
    const Case cases[] = {
        {"2, '7'", 2, 7},           // a string holding an integer
        {"2, '0x10'", 2, 0x10},     // in any form Lua reads
        {"2, 7.0", 2, 7},           // a float with an integral value
        {"'3', 9", 3, 9},           //
        {"2, 0xFFFFF", 2, 0xFFFFF}, // the register's largest word
        {"2, 0", 2, 0},             //
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments);
        // Something the write must replace, so that a written 0 shows.
        bench_.chip().set_register_value(c.command, 0xABCDE);
        const Run result = run(PRELUDE + "print(select('#', s:write_register(" + c.arguments +
                               ")), tostring(s:write_register(" + c.arguments + ")))");
        EXPECT_EQ(result.outcome, RunOutcome::finished) << result.message;
        EXPECT_THAT(result.lines, ElementsAreArray({"1\ttrue"}));
        EXPECT_EQ(bench_.chip().register_value(c.command), c.value);
    }
}

TEST_F(LuaBinding, RegisterWritesRefuseWhatTheRegisterCannotTake)
{
    struct Case {
        const char* call;
        const char* reason;
    };
    const Case cases[] = {
        {"write_cint(76.5)", "76.5 is not an integer"},
        {"write_cint(1 << 21)", "2097152 does not fit register int (at most 1048575)"},
        {"write_cint(0x100000)", "1048576 does not fit register int (at most 1048575)"},
        {"write_cint(0x100000000 + 5)", "4294967301 does not fit register int (at most 1048575)"},
        {"write_ctr3(math.maxinteger)",
         "9223372036854775807 does not fit register ctr3 (at most 1048575)"},
        {"write_cint(-1)", "-1 is negative"},
        {"write_cint(nil)", "nil is not an integer"},
        {"write_cint()", "nil is not an integer"},
        {"write_cint(true)", "true is not an integer"},
        {"write_cint('12x')", "'12x' is not an integer"},
        {"write_cint('7.5')", "'7.5' is not an integer"},
        {"write_cint(math.huge)", "inf is not an integer"},
        {"write_cint(2^63)", "9.2233720368548e+18 is not an integer"},
        {"write_register(2, 7.5)", "7.5 is not an integer"},
        {"write_register(3.5, 9)", "3.5 is not an integer"},
        {"write_register(-2, 9)", "-2 is negative"},
        {"write_register(16, 1)", "16 is not a register command (at most 15)"},
        {"write_register(266, 5)", "266 is not a register command (at most 15)"},
        {"write_register(13, 1 << 20)",
         "1048576 does not fit the register at command 13 (at most 1048575)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const Run result =
            run(PRELUDE + "local ok, why = s:" + c.call + " print(tostring(ok), why)");
        EXPECT_EQ(result.outcome, RunOutcome::finished) << result.message;
        EXPECT_THAT(result.lines, ElementsAreArray({"false\t" + std::string(c.reason)}));
        EXPECT_THAT(bench_.board().journal(), IsEmpty());
    }
    // Its text is the platform's: "nan" or "-nan".
    const Run result = run(PRELUDE + "local ok, why = s:write_cint(0/0) print(tostring(ok), why)");
    EXPECT_THAT(result.lines,
                ElementsAre(AllOf(StartsWith("false\t"), EndsWith("nan is not an integer"))));
    EXPECT_THAT(bench_.board().journal(), IsEmpty());
}

TEST_F(LuaBinding, EachRegisterWriteReachesItsRegister)
{
    const std::pair<const char*, unsigned> registers[] = {
        {"ref", 0},  {"lfm1", 1}, {"cint", 2}, {"lfm2", 3}, {"frac", 4},  {"lfm3", 5},
        {"cmod", 6}, {"prw", 7},  {"ctr1", 8}, {"pra", 9},  {"ctr2", 10}, {"ctr3", 12},
    };
    std::string source = PRELUDE;
    for (const auto& [name, command] : registers)
        source +=
            "assert(s:write_" + std::string(name) + "(" + std::to_string(0x1000 + command) + "))\n";
    const Run result = run(source);
    ASSERT_EQ(result.outcome, RunOutcome::finished) << result.message;
    for (const auto& [name, command] : registers) {
        SCOPED_TRACE(name);
        EXPECT_EQ(bench_.chip().register_value(command), 0x1000 + command);
    }
}

TEST_F(LuaBinding, SwitchesTakeLuaTruth)
{
    struct Case {
        const char* argument;
        bool on;
    };
    // Alternating, so that every row changes the pin.
    const Case cases[] = {{"0", true},      {"nil", false}, {"'no'", true},
                          {"false", false}, {"{}", true},   {"", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const Run result =
            run(PRELUDE + "s:set_pwdn(" + c.argument + ") s:set_direct(" + c.argument + ")");
        EXPECT_EQ(result.outcome, RunOutcome::finished) << result.message;
        EXPECT_EQ(bench_.chip().power_down(), c.on);
        EXPECT_EQ(bench_.chip().direct(), c.on);
    }
}

TEST_F(LuaBinding, GeneratorPowerTakesAnIntegerSoTrueIsOff)
{
    struct Case {
        const char* argument;
        bool on;
    };
    // Alternating, so that every row changes the output.
    const Case cases[] = {
        {"1", true},           {"true", false}, {"-1", true},  {"0x100000000", false},
        {"0x100000001", true}, {"nil", false},  {"'2'", true}, {"0.5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.argument);
        const Run result = run(PRELUDE + "print(tostring(s:generator_power(" + c.argument + ")))");
        EXPECT_EQ(result.outcome, RunOutcome::finished) << result.message;
        EXPECT_THAT(result.lines, ElementsAreArray({"true"}));
        EXPECT_TRUE(eventually([&] { return bench_.lab().generator().output_on() == c.on; }));
    }
}

TEST_F(LuaBinding, GeneratorSettingsTakeNumbers)
{
    struct Case {
        const char* call;
        double frequency_hz;
        double level;
    };
    const Case cases[] = {
        {"s:set_frequency('150') s:set_level(-3.5)", 150e6, -3.5},
        {"s:set_frequency(75.25) s:set_level(true)", 75.25e6, 0.0},
        {"s:set_frequency('1e2') s:set_level('7')", 100e6, 7.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        const Run result = run(PRELUDE + c.call);
        EXPECT_EQ(result.outcome, RunOutcome::finished) << result.message;
        EXPECT_TRUE(eventually([&] {
            return bench_.lab().generator().frequency_hz() == c.frequency_hz &&
                   bench_.lab().generator().level() == c.level;
        }));
    }
}

// An instrument call that fails returns false and why, as the bench says it, and the host is
// told the same after the script's place; one that goes through returns true alone, or with its
// reading.
TEST_F(LuaBinding, FailedInstrumentCallsReturnWhy)
{
    struct Case {
        const char* call;
        std::string reason;
    };
    const std::string meter = bench_.lab().multimeter().address() + ":" +
                              std::to_string(bench_.lab().multimeter().port());
    const Case cases[] = {
        {"set_level(25)", "generator refused :POW:AMPL 25 dBm: -222,\"Data out of range\""},
        {"set_level(1/0)",
         "generator refused :POW:AMPL inf dBm: not a finite number; nothing was sent"},
        {"set_frequency(7000)", "generator refused :FREQ 7000 MHz: -222,\"Data out of range\""},
        {"get_current()",
         "multimeter: MEAS:CURR:DC?: could not reconnect: " + meter + ": Connection refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.call);
        if (c.reason.rfind("multimeter", 0) == 0)
            bench_.lab().multimeter().stop();
        const std::string path =
            script(PRELUDE + "local ok, why = s:" + c.call + " print(tostring(ok), why)");
        const Run result = run_file(path);
        EXPECT_EQ(result.outcome, RunOutcome::finished) << result.message;
        EXPECT_THAT(result.lines, ElementsAre("false\t" + c.reason));
        EXPECT_THAT(recorder_.journal(),
                    ::testing::Contains("problem " + path + ":2: " + c.reason));
    }
}

TEST_F(LuaBinding, InstrumentCallsThatGoThroughTellNothingElse)
{
    const Run result = run(PRELUDE + "print(select('#', s:set_level(-10)), select('#', "
                                     "s:generator_power(1)), select('#', s:get_voltage()))");
    EXPECT_EQ(result.outcome, RunOutcome::finished) << result.message;
    EXPECT_THAT(result.lines, ElementsAre("1\t1\t2"));
    for (const std::string& entry : recorder_.journal())
        EXPECT_THAT(entry, ::testing::Not(StartsWith("problem")));
}

TEST_F(LuaBinding, ArgumentErrorsNameStandTabAndFailTheRun)
{
    struct Case {
        const char* source;
        const char* error;
    };
    const Case cases[] = {
        {"Stand.vid_pid()", "bad argument #1 to 'vid_pid' (Stand_tab expected, got no value)"},
        {"Stand.get_out(5)", "bad argument #1 to 'get_out' (Stand_tab expected, got number)"},
        {"Stand.write_cint({}, 1)", "(Stand_tab expected, got table)"},
        {"Stand.fw_id(io.stdout)", "(Stand_tab expected, got FILE*)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string path = script(std::string("print('before')\n") + c.source);
        const Run result = run_file(path);
        EXPECT_EQ(result.outcome, RunOutcome::failed);
        EXPECT_THAT(result.message, StartsWith(path + ":2: "));
        EXPECT_THAT(result.message, HasSubstr(c.error));
        EXPECT_THAT(result.lines, ElementsAreArray({"before"}));
    }
}

TEST_F(LuaBinding, PlotReachesTheHost)
{
    const Run result = run("plot('lock', 1, 2.5) plot(3, '4', nil) plot(nil, 1, 1) plot_clear()");
    EXPECT_EQ(result.outcome, RunOutcome::finished) << result.message;
    const std::vector<std::string> journal = recorder_.journal();
    EXPECT_THAT(std::vector<std::string>(journal.begin() + 1, journal.end() - 1),
                ElementsAreArray({"plot lock 1 2.5", "plot 3 4 0", "plot  1 1", "plot_clear"}));
}

// print is Lua's own: one line a call, each argument as tostring shows it, between tabs.
TEST_F(LuaBinding, PrintMakesALineOfItsArgumentsAsTostringShowsThem)
{
    for (const PrintCase& c : print_cases()) {
        SCOPED_TRACE(c.what);
        const Run result = run(c.source);
        EXPECT_EQ(result.outcome, RunOutcome::finished) << result.message;
        EXPECT_THAT(result.lines, ElementsAreArray(c.lines));
    }
}

// What print shows of an integer, a table, a function or a named metatable is what tostring
// makes of it, alone or among others; integers at the ends of their range too.
TEST_F(LuaBinding, PrintShowsEachValueAsTostringDoes)
{
    const Run result = run("for _, v in ipairs{0, -7, math.maxinteger, math.mininteger, {}, print,"
                           " setmetatable({}, {__name = 'Thing'}), Stand.new()} do\n"
                           "  print(v) print(tostring(v)) print(v, v) end");
    EXPECT_EQ(result.outcome, RunOutcome::finished) << result.message;
    ASSERT_EQ(result.lines.size(), 24u);
    for (std::size_t shown = 0; shown < result.lines.size(); shown += 3) {
        EXPECT_EQ(result.lines[shown], result.lines[shown + 1]);
        EXPECT_EQ(result.lines[shown + 2],
                  result.lines[shown + 1] + "\t" + result.lines[shown + 1]);
    }
    EXPECT_EQ(result.lines[9], "-9223372036854775808");
    EXPECT_THAT(result.lines[18], StartsWith("Thing: 0x"));
    EXPECT_THAT(result.lines[21], StartsWith("Stand_tab: 0x"));
}

// A __tostring that raises, or gives no string, fails the run at the print, which prints
// nothing.
TEST_F(LuaBinding, PrintFailsWhereATostringFails)
{
    struct Case {
        const char* metamethod;
        const char* error;
    };
    const Case cases[] = {
        {"function() error('no text') end", "no text"},
        {"function() return {} end", "'__tostring' must return a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metamethod);
        const std::string path = script(std::string("print('before')\nprint(1, setmetatable({}, "
                                                    "{__tostring = ") +
                                        c.metamethod + "}))\nprint('after')");
        const Run result = run_file(path);
        EXPECT_EQ(result.outcome, RunOutcome::failed);
        EXPECT_THAT(result.message, HasSubstr(c.error));
        EXPECT_THAT(result.lines, ElementsAreArray({"before"}));
    }
}

// Output a host holds back is out before the script waits, csleep or a bench call (the wrong
// call too), and not at every print.
TEST_F(LuaBinding, HostIsFlushedBeforeTheScriptWaits)
{
    const Run result = run(PRELUDE + "print('a') print('b') s:get_out() print('c')\n"
                                     "Stand.csleep(1) print('d') pcall(Stand.fw_id) print('e')");
    EXPECT_EQ(result.outcome, RunOutcome::finished) << result.message;
    const std::vector<std::string> journal = recorder_.journal();
    EXPECT_THAT(std::vector<std::string>(journal.begin() + 1, journal.end() - 1),
                ElementsAreArray({"print a", "print b", "flush", "print c", "flush", "print d",
                                  "flush", "print e"}));
}

TEST_F(LuaBinding, CsleepTakesMillisecondsAsItsFirstArgument)
{
    const auto start = std::chrono::steady_clock::now();
    const Run slept = run("Stand.csleep(100)");
    EXPECT_EQ(slept.outcome, RunOutcome::finished) << slept.message;
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100));

    // Each of these would sleep for minutes or days if the count were taken otherwise; the
    // run must simply end.
    const char* returning_at_once[] = {
        "local s = Stand.new() s:csleep(100000)", // the object is the count: 0
        "Stand.csleep(-1)",                       // negative: 0
        "Stand.csleep(0x100000000)",              // cut to 32 bits: 0
        "Stand.csleep('x')",                      // no number: 0
    };
    for (const char* source : returning_at_once) {
        SCOPED_TRACE(source);
        const Run result = run(source);
        EXPECT_EQ(result.outcome, RunOutcome::finished) << result.message;
    }
}

// A stop asked as the run starts, or between two calls, keeps every bench call after it from
// the bench, however few instructions away: the generator hears nothing.
TEST_F(LuaBinding, NoBenchCallGoesOutAfterAStop)
{
    struct Case {
        const char* when;
        bool at_start;
        std::string source;
    };
    const Case cases[] = {
        {"as the run starts", true, PRELUDE + "s:set_frequency(1234)"},
        {"between two calls", false, PRELUDE + "print('stop') s:set_frequency(1234)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.when);
        bench_.lab().generator().clear_records();
        StopOnPrint host;
        ScriptEngine::Events events = host.events();
        const auto record_started = events.started;
        events.started = [&] {
            record_started();
            if (c.at_start)
                host.engine->stop();
        };
        ScriptEngine engine(host, events);
        host.engine = &engine;
        ASSERT_TRUE(engine.perform(script(c.source)));
        ASSERT_TRUE(host.wait_for_runs_ended(1));
        ASSERT_TRUE(engine.wait(Recorder::GENEROUS));
        EXPECT_EQ(host.last_outcome(), RunOutcome::stopped) << host.last_message();
        EXPECT_THAT(bench_.lab().generator().commands(), IsEmpty());
    }
}

} // namespace

// A stop reaches a script waiting for an instrument's reply, which no check of the interpreter
// does: the query is interrupted, the run ends stopped at that call, and the next run measures
// again.
TEST_F(SilentMeter, StopEndsAScriptWaitingForAReply)
{
    const std::string path =
        script(PRELUDE + "print('ready') local ok = s:get_voltage() print('after')");
    ASSERT_TRUE(engine_.perform(path));
    ASSERT_TRUE(recorder_.wait_for_entry("print ready"));
    ASSERT_TRUE(eventually([&] {
        const std::vector<std::string> asked = bench_.lab().multimeter().commands();
        return std::find(asked.begin(), asked.end(), "MEAS:VOLT:DC?") != asked.end();
    }));
    engine_.stop();
    ASSERT_TRUE(recorder_.wait_for_runs_ended(1)) << "the stop did not reach the query";
    EXPECT_EQ(recorder_.last_outcome(), RunOutcome::stopped);
    EXPECT_THAT(recorder_.last_message(), StartsWith(path + ":2: "));
    EXPECT_THAT(recorder_.lines(), ElementsAreArray({"ready"}));
    ASSERT_TRUE(engine_.wait(Recorder::GENEROUS));

    bench_.lab().multimeter().set_fault(korvan::sim::ServerFault::none);
    const Run next =
        run(PRELUDE + "local ok, v = s:get_voltage() print(tostring(ok), tostring(v > 3))");
    EXPECT_EQ(next.outcome, RunOutcome::finished) << next.message;
    EXPECT_THAT(next.lines, ElementsAreArray({"true\ttrue"}));
}

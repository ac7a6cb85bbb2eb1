#include "CompiledChunk.hpp"
#include "ScriptFixture.hpp"
#include "support/ResidentMemory.hpp"

#include <gmock/gmock.h>

#include <atomic>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using korvan::script::RunOutcome;
using korvan::script::ScriptEngine;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

namespace {

// A script that says it is busy, then never ends on its own.
const std::string ENDLESS = "print('ready') while true do end";

// A script that fails, and the interpreter's message after the script's path ("<path>:2: ...").
struct Failure {
    const char* what;
    std::string source;
    std::string message;
};

struct ScriptRunner : ScriptFixture {
    // Runs the failing script from a file and checks it failed with the message.
    void expect_failure(const Failure& failure)
    {
        const std::string path = script(failure.source);
        const Run result = run_file(path);
        EXPECT_EQ(result.outcome, RunOutcome::failed);
        EXPECT_EQ(result.message, path + failure.message);
    }
};

TEST_F(ScriptRunner, ARunIsStartedPrintsAndEnded)
{
    const Run result = run("print('one') print('two')");
    EXPECT_EQ(result.outcome, RunOutcome::finished);
    EXPECT_EQ(result.message, "");
    EXPECT_THAT(recorder_.journal(),
                ElementsAre("started", "print one", "print two", "ended finished "));
    EXPECT_FALSE(engine_.is_running());
}

TEST_F(ScriptRunner, FailuresCarryTheInterpretersMessage)
{
    const Failure cases[] = {
        {"syntax error", "print('x')\nprint('y'", ":2: ')' expected near <eof>"},
        {"runtime error", "local t = nil\n\nlocal x = t.field",
         ":3: attempt to index a nil value (local 't')"},
        {"error()", "print('before')\nerror('boom')", ":2: boom"},
    };
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.what);
        expect_failure(c);
        EXPECT_EQ(recorder_.journal().front(), "started");
    }

    const std::pair<const char*, const char*> objects[] = {
        {"error('plain', 0)", "plain"},
        {"error(42)", "42"},
        {"error({})", "(error object is a table value)"},
        {"error()", "(error object is a nil value)"},
        {"error(setmetatable({}, {__tostring = function() return 'bench busy' end}))",
         "bench busy"},
        // What the stand-alone interpreter does: a text only when __tostring gives a string.
        {"error(setmetatable({}, {__tostring = function() return 7 end}))",
         "(error object is a table value)"},
        {"error(setmetatable({}, {__tostring = function() error('worse') end}))",
         "(error object is a table value)"},
    };
    for (const auto& [source, message] : objects) {
        SCOPED_TRACE(source);
        const Run result = run(source);
        EXPECT_EQ(result.outcome, RunOutcome::failed);
        EXPECT_EQ(result.message, message);
    }

    const std::string missing = folder_.path("missing.lua");
    const Run absent = run_file(missing);
    EXPECT_EQ(absent.outcome, RunOutcome::failed);
    EXPECT_THAT(absent.message, StartsWith("cannot open " + missing));
}

// Binary chunks are not checked by the loader: a damaged one can bring the program down.
TEST_F(ScriptRunner, PrecompiledScriptsAreRefused)
{
    const std::string source = "print('compiled')";
    const std::pair<const char*, std::string> files[] = {
        {"intact", compiled_chunk(source)},
        {"damaged", damaged_chunk(source)},
        {"after a #! line", "#!/usr/bin/lua\n" + compiled_chunk(source)},
    };
    for (const auto& [what, chunk] : files) {
        SCOPED_TRACE(what);
        ASSERT_FALSE(chunk.empty());
        const std::string path = folder_.write("compiled.luac", chunk);
        const Run result = run_file(path);
        EXPECT_EQ(result.outcome, RunOutcome::failed);
        EXPECT_EQ(result.message, path + ": a precompiled script; only Lua source text can be run");
        EXPECT_TRUE(result.lines.empty());
    }
}

TEST_F(ScriptRunner, LoadLoadfileDofileAndRequireTakeTextOnly)
{
    const std::string binary = folder_.write("binary.lua", compiled_chunk("return 'binary'"));
    const std::string text = folder_.write("text.lua", "return 'text', x");
    folder_.write("yields.lua", "coroutine.yield('yielded') return 'resumed'");
    const std::string refused = "attempt to load a binary chunk (mode is 't')";
    struct Case {
        const char* what;
        std::string source;
        std::vector<std::string> lines;
    };
    const std::string prelude = "package.path = [[" + folder_.path("?.lua") + "]]\n" +
                                "local binary, text = [[" + binary + "]], [[" + text + "]]\n" +
                                "local dumped = string.dump(function() return 'dumped' end)\n";
    const Case cases[] = {
        {"load", "print(select(2, load(dumped)))", {refused}},
        {"load asking for binary", "print(select(2, load(dumped, 'd', 'b')))", {refused}},
        {"load with an environment", "print(select(2, load(dumped, 'd', 'bt', {})))", {refused}},
        {"load from a reader",
         "local done = false\n"
         "print(select(2, load(function() if done then return nil end done = true "
         "return dumped end)))",
         {refused}},
        {"loadfile", "print(select(2, loadfile(binary)))", {refused}},
        {"loadfile asking for binary", "print(select(2, loadfile(binary, 'b')))", {refused}},
        {"dofile", "print(select(2, pcall(dofile, binary)))", {refused}},
        {"require",
         "print(select(2, pcall(require, 'binary')))",
         {"error loading module 'binary' from file '" + binary + "':\n\t" + refused}},
        // Text still loads as the base library has it.
        {"load text", "print(load('return 1 + 1')())", {"2"}},
        {"load keeps the globals", "print(tostring(load('return _ENV')() == _G))", {"true"}},
        {"load text in an environment", "print(load('return x', 'x', 't', {x = 5})())", {"5"}},
        {"loadfile text in an environment", "print(loadfile(text, 't', {x = 6})())", {"text\t6"}},
        {"dofile text", "x = 7 print(dofile(text))", {"text\t7"}},
        {"dofile yields",
         "local co = coroutine.wrap(function() return dofile([[" + folder_.path("yields.lua") +
             "]]) end)\n"
             "print(co(), co())",
         {"yielded\tresumed"}},
        {"require text", "x = 8 print(require('text'))", {"text"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Run result = run(prelude + c.source);
        EXPECT_EQ(result.outcome, RunOutcome::finished) << result.message;
        EXPECT_EQ(result.lines, c.lines);
    }
}

TEST_F(ScriptRunner, GlobalsOutliveTheirRun)
{
    EXPECT_EQ(run("counter = 41").outcome, RunOutcome::finished);
    // A failed run keeps what it set before failing, too.
    EXPECT_EQ(run("counter = counter + 1 error('after setting')").outcome, RunOutcome::failed);
    const Run result = run("print(counter)");
    EXPECT_THAT(result.lines, ElementsAre("42"));
}

TEST_F(ScriptRunner, PerformIsRefusedWithoutAPathOrWhileARunIsUnderWay)
{
    EXPECT_FALSE(engine_.perform(""));
    EXPECT_FALSE(engine_.is_running());

    ASSERT_TRUE(engine_.perform(script(ENDLESS)));
    ASSERT_TRUE(recorder_.wait_for_entry("print ready"));
    EXPECT_TRUE(engine_.is_running());
    EXPECT_FALSE(engine_.perform(script("print('second')")));
    EXPECT_FALSE(engine_.wait(std::chrono::milliseconds(0)));

    engine_.stop();
    ASSERT_TRUE(engine_.wait(Recorder::GENEROUS));
    EXPECT_THAT(recorder_.journal(),
                ElementsAre("started", "print ready", HasSubstr("ended stopped")));
}

TEST_F(ScriptRunner, InsideEndedTheEngineIsStillBusy)
{
    std::atomic<bool> running_inside{false};
    std::atomic<bool> performed_inside{true};
    ScriptEngine* engine = nullptr;
    const std::string second = script("print('again')");
    Recorder recorder;
    ScriptEngine::Events events = recorder.events();
    const auto record_ended = events.ended;
    events.ended = [&](RunOutcome outcome, const std::string& message, int exit_status) {
        running_inside = engine->is_running();
        performed_inside = engine->perform(second);
        record_ended(outcome, message, exit_status);
    };
    ScriptEngine own(recorder, events);
    engine = &own;

    ASSERT_TRUE(own.perform(script("print('once')")));
    ASSERT_TRUE(recorder.wait_for_runs_ended(1));
    ASSERT_TRUE(own.wait(Recorder::GENEROUS));
    EXPECT_TRUE(running_inside);
    EXPECT_FALSE(performed_inside);
    EXPECT_FALSE(own.is_running());
    EXPECT_THAT(recorder.lines(), ElementsAre("once"));
}

TEST_F(ScriptRunner, StopEndsAnyScriptAndTheNextRunWorks)
{
    struct Case {
        const char* what;
        std::string source;
    };
    const Case cases[] = {
        {"endless loop", ENDLESS},
        {"long csleep", "print('ready') Stand.csleep(100000)"},
        {"pcall around a loop", "print('ready')\n"
                                "while true do pcall(function() while true do end end) end"},
        {"pcall around csleep", "print('ready') while true do pcall(Stand.csleep, 100000) end"},
        {"coroutine", "print('ready')\n"
                      "while true do\n"
                      "  coroutine.resume(coroutine.create(function() while true do end end))\n"
                      "end"},
        {"xpcall with a traceback handler",
         "print('ready')\n"
         "while true do xpcall(function() while true do end end, debug.traceback) end"},
        {"loop of library calls", "print('ready') local n = 0\n"
                                  "while true do n = n + #string.rep('x', 10) end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        recorder_.clear();
        const std::size_t before = recorder_.runs_ended();
        const std::string path = script(c.source);
        ASSERT_TRUE(engine_.perform(path));
        ASSERT_TRUE(recorder_.wait_for_entry("print ready"));
        engine_.stop();
        ASSERT_TRUE(recorder_.wait_for_runs_ended(before + 1)) << "the stop did not land";
        ASSERT_TRUE(engine_.wait(Recorder::GENEROUS));
        EXPECT_EQ(recorder_.last_outcome(), RunOutcome::stopped);
        EXPECT_THAT(recorder_.last_message(), StartsWith(path + ":"));
        EXPECT_THAT(recorder_.last_message(), EndsWith(": stopped"));

        const Run next = run("print('again') Stand.csleep(1) for i = 1, 5000 do end");
        EXPECT_EQ(next.outcome, RunOutcome::finished) << next.message;
        EXPECT_THAT(next.lines, ElementsAre("again"));
    }
}

TEST_F(ScriptRunner, StopWhenIdleIsForgotten)
{
    engine_.stop();
    const Run result = run("for i = 1, 100000 do end Stand.csleep(1) print('done')");
    EXPECT_EQ(result.outcome, RunOutcome::finished) << result.message;
    EXPECT_THAT(result.lines, ElementsAre("done"));
}

// os.exit ends the run, never the program, whatever the script wraps it in; the interpreter
// then runs the next script as usual.
TEST_F(ScriptRunner, OsExitEndsTheRunWithItsStatus)
{
    struct Case {
        const char* source;
        int status;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"print('before') os.exit(3) print('after')", 3, {"before"}},
        {"os.exit(true)", 0, {}},
        {"os.exit(false)", 1, {}},
        {"os.exit()", 0, {}},
        {"os.exit(4, true)", 4, {}},
        {"print(pcall(os.exit, 5)) print('after')", 5, {}},
        {"while true do pcall(os.exit, 6) end", 6, {}},
        {"local ok = pcall(function() os.exit(7) end) print('after', ok)", 7, {}},
        {"print(xpcall(os.exit, function(e) return e end, 8)) print('after')", 8, {}},
        {"coroutine.resume(coroutine.create(function() os.exit(9) end)) print('after')", 9, {}},
        {"pcall(coroutine.wrap(function() os.exit(10) end)) print('after')", 10, {}},
        {"local co = coroutine.wrap(function()\n"
         "  coroutine.resume(coroutine.create(function() os.exit(11) end))\n"
         "  print('after')\n"
         "end)\n"
         "pcall(co)",
         11,
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const Run result = run(c.source);
        EXPECT_EQ(result.outcome, RunOutcome::exited) << result.message;
        EXPECT_EQ(result.exit_status, c.status);
        EXPECT_EQ(result.lines, c.lines);

        const Run next = run("print('again')");
        EXPECT_EQ(next.outcome, RunOutcome::finished) << next.message;
        EXPECT_EQ(next.exit_status, 0);
        EXPECT_THAT(next.lines, ElementsAre("again"));
    }
}

// Lua's own memory errors, with the position other errors have; a pcall may catch them as any
// error, and the memory of the failed run is the interpreter's again.
TEST_F(ScriptRunner, AScriptPastTheMemoryLimitFailsWhereItAskedForMore)
{
    engine_.set_memory_limit(16 << 20);
    const Failure cases[] = {
        {"strings kept in a table",
         "local t = {}\nfor i = 1, 100 do\n  t[i] = string.rep('x', 1 << 20)\nend",
         ":3: not enough memory"},
        {"a table that grows",
         "local t = {}\nlocal i = 0\nwhile true do\n  i = i + 1 t[i] = i\nend",
         ":4: not enough memory"},
        // The string library's buffer raises its own.
        {"one string too long", "local s = 'x'\nlocal big = s:rep(32 << 20)",
         ":2: not enough memory for buffer allocation"},
    };
    for (const Failure& c : cases) {
        SCOPED_TRACE(c.what);
        expect_failure(c);

        const Run next = run("local t = {} for i = 1, 8 do t[i] = string.rep('y', 1 << 20) end "
                             "print('again')");
        EXPECT_EQ(next.outcome, RunOutcome::finished) << next.message;
    }

    const Run caught = run("local ok, e = pcall(function() local t = {} for i = 1, 1e8 do t[i] = i "
                           "end end)\nprint(tostring(ok), e)");
    EXPECT_EQ(caught.outcome, RunOutcome::finished) << caught.message;
    EXPECT_THAT(caught.lines, ElementsAre("false\tnot enough memory"));
}

// A run's garbage goes back to the system when it ends, however it ends: what it kept at its
// end, and would keep for the program's life, is most of what it allocated.
TEST_F(ScriptRunner, MemoryARunHeldGoesBackToTheSystem)
{
#ifdef KORVAN_SANITIZED
    GTEST_SKIP() << "a sanitizer's allocator keeps what is freed for itself; the trim is glibc's";
#endif
    constexpr long BOUND = 50L << 20;
    const std::string hold =
        "local t = {}\n"
        "for i = 1, 200 do t[i] = string.rep(string.char(64 + i % 26), 1 << 20) "
        "end\n"
        "print(collectgarbage('count') // 1024)\n";

    const long before_finished = resident_bytes();
    const Run finished = run(hold);
    EXPECT_EQ(finished.outcome, RunOutcome::finished) << finished.message;
    ASSERT_EQ(finished.lines.size(), 1u);
    EXPECT_GE(std::stoi(finished.lines[0]), 200) << "MiB held at the end";
    EXPECT_LT(resident_bytes() - before_finished, BOUND);

    recorder_.clear();
    const long before_stopped = resident_bytes();
    ASSERT_TRUE(engine_.perform(script(hold + "print('ready') while true do end")));
    ASSERT_TRUE(recorder_.wait_for_entry("print ready"));
    engine_.stop();
    ASSERT_TRUE(engine_.wait(Recorder::GENEROUS));
    EXPECT_EQ(recorder_.last_outcome(), RunOutcome::stopped);
    EXPECT_LT(resident_bytes() - before_stopped, BOUND);
}

TEST_F(ScriptRunner, DestroyingTheEngineStopsItsRun)
{
    const char* sources[] = {"print('ready') while true do end",
                             "print('ready') Stand.csleep(100000)"};
    for (const char* source : sources) {
        SCOPED_TRACE(source);
        Recorder recorder;
        auto engine = std::make_unique<ScriptEngine>(recorder, recorder.events());
        ASSERT_TRUE(engine->perform(script(source)));
        ASSERT_TRUE(recorder.wait_for_entry("print ready"));
        engine.reset();
        // The run ended, told as stopped, before the engine was gone.
        EXPECT_EQ(recorder.runs_ended(), 1u);
        EXPECT_EQ(recorder.last_outcome(), RunOutcome::stopped);
    }
}

} // namespace

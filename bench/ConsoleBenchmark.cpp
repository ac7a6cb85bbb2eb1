// korvan-run's printed lines against plain buffered Lua (goal: within 2x): a million lines
// printed through the engine into korvan-run's output, and the same lines from io.write in an
// interpreter of its own, both into /dev/null. The time of a run over its lines is the figure.
#include "run/ConsoleHost.hpp"
#include "run/OutputStream.hpp"
#include "scripts/engine/ScriptEngine.hpp"

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

namespace {

constexpr int LINES_PER_RUN = 1000000;

const std::string LINES = "for i = 1, " + std::to_string(LINES_PER_RUN) + " do ";

void printed_by_korvan_run(benchmark::State& state)
{
    const std::string path = "/tmp/korvan_bench_print.lua";
    std::ofstream(path) << LINES << "print(i) end\n";
    korvan::run::OutputStream output(std::fopen("/dev/null", "we"), nullptr);
    korvan::run::ConsoleHost host(output, nullptr);
    std::mutex mutex;
    std::condition_variable ended_signal;
    bool ended = false;
    korvan::script::RunOutcome outcome = korvan::script::RunOutcome::failed;
    korvan::script::ScriptEngine engine(
        host, {[] {},
               [&](korvan::script::RunOutcome how, const std::string&, int) {
                   std::lock_guard<std::mutex> lock(mutex);
                   outcome = how;
                   ended = true;
                   ended_signal.notify_all();
               }});
    for (auto _ : state) {
        ended = false;
        const auto start = std::chrono::steady_clock::now();
        engine.perform(path);
        std::unique_lock<std::mutex> lock(mutex);
        ended_signal.wait(lock, [&] { return ended; });
        output.flush();
        const std::chrono::duration<double> run = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(run.count() / LINES_PER_RUN);
        if (outcome != korvan::script::RunOutcome::finished)
            state.SkipWithError("the script did not finish");
    }
    engine.wait(std::chrono::seconds(5));
    output.close();
    std::remove(path.c_str());
}
BENCHMARK(printed_by_korvan_run)->UseManualTime()->Iterations(5)->Unit(benchmark::kNanosecond);

void written_by_plain_lua(benchmark::State& state)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const std::string chunk =
        "io.output('/dev/null') " + LINES + "io.write(i, '\\n') end io.flush()";
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        if (luaL_dostring(L, chunk.c_str()) != LUA_OK)
            state.SkipWithError(lua_tostring(L, -1));
        const std::chrono::duration<double> run = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(run.count() / LINES_PER_RUN);
    }
    lua_close(L);
}
BENCHMARK(written_by_plain_lua)->UseManualTime()->Iterations(5)->Unit(benchmark::kNanosecond);

} // namespace

// korvan-run's printed lines against plain buffered Lua (goal: within 2x): a million lines
// printed through the engine into korvan-run's output, and the same lines from io.write in an
// interpreter of its own, both into /dev/null. The time of a run over its lines is the figure.
#include "WaitedEngine.hpp"
#include "run/ConsoleHost.hpp"
#include "run/OutputStream.hpp"

#include <benchmark/benchmark.h>

#include <lua.hpp>

#include <chrono>
#include <cstdio>
#include <fstream>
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
    WaitedEngine engine(host);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const korvan::script::RunOutcome outcome = engine.run(path);
        output.flush();
        const std::chrono::duration<double> run = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(run.count() / LINES_PER_RUN);
        if (outcome != korvan::script::RunOutcome::finished)
            state.SkipWithError("the script did not finish");
    }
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

// What a bench call costs from Lua against the same call from C++, side by side on the
// simulated bench (goal: under 1 us more per call). The script loops over s:get_out(); the
// run's time over its calls is the Lua figure. Beside them, s:program (goal: under 50 us a
// call, the plan and its nine words) against the nine words alone written from C++.
#include "ConnectedBench.hpp"
#include "WaitedEngine.hpp"

#include <korvan/PlanWords.hpp>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr int CALLS_PER_RUN = 200000;
constexpr int PROGRAMS_PER_RUN = 20000;

// Output is dropped: only the calls are measured.
class SilentHost : public korvan::script::ScriptHost {
public:
    void print(const std::string&) override {}
    void plot(const std::string&, double, double) override {}
    void plot_clear() override {}
};

void get_out_from_cpp(benchmark::State& state)
{
    korvan::Stand& bench = connected_bench();
    bool out = false;
    for (auto _ : state) {
        if (bench.board.get_out(out) != chip_tools::errcode::success)
            state.SkipWithError("get_out failed");
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(get_out_from_cpp);

// Times script, written to a file named after name, per call of its calls.
void time_script(benchmark::State& state, const char* name, const std::string& script, int calls)
{
    connected_bench();
    const std::string path = std::string("/tmp/korvan_bench_") + name + ".lua";
    std::ofstream(path) << script;
    SilentHost host;
    WaitedEngine engine(host);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const korvan::script::RunOutcome outcome = engine.run(path);
        const std::chrono::duration<double> run = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(run.count() / calls);
        if (outcome != korvan::script::RunOutcome::finished)
            state.SkipWithError("the script did not finish");
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations());
}

void get_out_from_lua(benchmark::State& state)
{
    time_script(state, "get_out",
                "local s = Stand.new()\nfor i = 1, " + std::to_string(CALLS_PER_RUN) +
                    " do s:get_out() end\n",
                CALLS_PER_RUN);
}
BENCHMARK(get_out_from_lua)->UseManualTime()->Iterations(10)->Unit(benchmark::kNanosecond);

// The nine words of a plan, without planning them.
void plan_words_from_cpp(benchmark::State& state)
{
    korvan::Stand& bench = connected_bench();
    const korvan::PlanWords words{4, 120, 0, 0, 3u << 9 | 1u << 3, 0, 0, 0, 0};
    for (auto _ : state) {
        std::size_t written = 0;
        if (bench.write_plan(words, written) != chip_tools::errcode::success)
            state.SkipWithError("write_plan failed");
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(plan_words_from_cpp)->Unit(benchmark::kMicrosecond);

// A different fractional plan each call, "best" and on a raster in turn; the wanted Fvco as
// six-decimal text, since the sum of doubles is no such decimal.
void program_from_lua(benchmark::State& state)
{
    time_script(state, "program",
                "local s = Stand.new()\nassert(s:set_frequency(100))\n"
                "for i = 1, " +
                    std::to_string(PROGRAMS_PER_RUN) +
                    " do\n"
                    "  local fvco = string.format('%.6f', 2000 + (i % 20000) * 0.1 + 0.012345)\n"
                    "  assert(s:program(fvco, i % 2 == 0 and 100000 or nil, {r = 4}))\n"
                    "end\n",
                PROGRAMS_PER_RUN);
}
BENCHMARK(program_from_lua)->UseManualTime()->Iterations(5)->Unit(benchmark::kMicrosecond);

} // namespace

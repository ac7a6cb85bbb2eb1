// What a bench call costs from Lua against the same call from C++, side by side on the
// simulated bench (goal: under 1 us more per call). The script loops over s:get_out(); the
// run's time over its calls is the Lua figure.
#include "ConnectedBench.hpp"
#include "WaitedEngine.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

namespace {

constexpr int CALLS_PER_RUN = 200000;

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

void get_out_from_lua(benchmark::State& state)
{
    connected_bench();
    const std::string path = "/tmp/korvan_bench_get_out.lua";
    std::ofstream(path) << "local s = Stand.new()\nfor i = 1, " << CALLS_PER_RUN
                        << " do s:get_out() end\n";
    SilentHost host;
    WaitedEngine engine(host);
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const korvan::script::RunOutcome outcome = engine.run(path);
        const std::chrono::duration<double> run = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(run.count() / CALLS_PER_RUN);
        if (outcome != korvan::script::RunOutcome::finished)
            state.SkipWithError("the script did not finish");
    }
    std::remove(path.c_str());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(get_out_from_lua)->UseManualTime()->Iterations(10)->Unit(benchmark::kNanosecond);

} // namespace

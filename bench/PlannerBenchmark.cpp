// The planner's "best" on the shipped chip (a 20-bit MOD) for wanted frequencies with
// microhertz across the VCO's range. The goal is under 20 µs a plan.

#include <korvan/FrequencyPlanner.hpp>
#include <korvan/KorvanChip.hpp>
#include <korvan/PlanLimits.hpp>

#include <benchmark/benchmark.h>
#include <boost/property_tree/xml_parser.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace {

void best_plans(benchmark::State& state)
{
    boost::property_tree::ptree config;
    boost::property_tree::read_xml(std::string(KORVAN_CONFIG_DIR) + "/Stand.xml", config);
    const boost::property_tree::ptree& stand = config.get_child("stand");
    korvan::chip::Chip map;
    korvan::chip::PlanLimits limits;
    if (map.load(stand.get_child("Registers")) || limits.load(stand)) {
        state.SkipWithError("the shipped configuration does not load");
        return;
    }
    const korvan::FrequencyPlanner planner(limits, map);
    // 19.2 MHz / 2: every wanted value a fraction of N with a long continued fraction.
    const korvan::PlanInput input{{19'200'000}, 2, 1};
    std::vector<korvan::ExactHz> wanted;
    for (std::uint64_t k = 0; k < 1024; ++k)
        wanted.push_back(
            korvan::ExactHz::ratio(2'100'000'000'000'000 + k * 1'776'543'210'987, 1'000'000));
    std::size_t next = 0;
    std::size_t planned = 0;
    for (auto _ : state) {
        const korvan::PlanResult result = planner.solve_best(input, wanted[next]);
        planned += result.plan.has_value();
        benchmark::DoNotOptimize(result);
        next = (next + 1) % wanted.size();
    }
    if (planned != static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("a wanted frequency got no plan");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(best_plans)->Unit(benchmark::kMicrosecond);

} // namespace

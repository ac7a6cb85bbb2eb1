// A generator setting through the bench's driver, with and without reading the error queue
// after it ("check" 1 and 0), against the simulated generator as korvan-sim runs it (the SCPI
// dialect, no records kept). The difference is the SYST:ERR? round trip the check adds; the
// goal is under 100 µs.

#include <chip_tools/measurements/KeysightGenerator5181B.hpp>
#include <chip_tools/measurements/ScpiLink.hpp>
#include <korvan/sim/SimulatedChip.hpp>
#include <korvan/sim/SimulatedGenerator.hpp>

#include <benchmark/benchmark.h>
#include <boost/property_tree/ptree.hpp>

namespace {

using Generator =
    chip_tools::measurements::KeysightGenerator5181B<chip_tools::measurements::ScpiLink>;

void generator_setting(benchmark::State& state)
{
    korvan::sim::SimulatedChip chip;
    korvan::sim::SimulatedGenerator server(chip, korvan::sim::Dialect::scpi);
    boost::property_tree::ptree config;
    config.put("generator.<xmlattr>.IsUsed", 1);
    config.put("generator.<xmlattr>.CheckErrors", state.range(0));
    config.put("generator.Address", "127.0.0.1");
    config.put("generator.Port", server.port());
    Generator generator("generator");
    if (generator.initialize(config) != chip_tools::errcode::success ||
        generator.connect() != chip_tools::errcode::success) {
        state.SkipWithError("the generator did not connect");
        return;
    }
    double megahertz = 100.0;
    for (auto _ : state) {
        if (generator.set_frequency(megahertz, Generator::MHz) != chip_tools::errcode::success) {
            state.SkipWithError("the setting failed");
            break;
        }
        megahertz += 0.001;
    }
    generator.disconnect();
}
BENCHMARK(generator_setting)->ArgName("check")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

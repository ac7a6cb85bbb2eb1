// *IDN? round trips to the simulated generator over loopback, one blocking send and receive
// each, as a client such as pyvisa makes them. The goal is 20 000 a second or more for one
// client; "recording" 0 is every program's lab (no records kept), 1 the tests' instruments.

#include "LoopbackClient.hpp"

#include <korvan/sim/SimulatedChip.hpp>
#include <korvan/sim/SimulatedGenerator.hpp>

#include <benchmark/benchmark.h>

#include <string>

namespace {

void idn_round_trips(benchmark::State& state)
{
    korvan::sim::SimulatedChip chip;
    korvan::sim::SimulatedGenerator generator(chip, korvan::sim::Dialect::scpi);
    generator.set_recording(state.range(0) != 0);
    LoopbackClient client(generator.port());
    if (!client.connected()) {
        state.SkipWithError("no connection to the generator");
        return;
    }
    std::string reply;
    for (auto _ : state) {
        if (!client.round_trip("*IDN?\n", "Simulated,RF Generator,0,1.0\n", reply)) {
            state.SkipWithError(("a wrong or missing reply: " + reply).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(idn_round_trips)->ArgName("recording")->Arg(0)->Arg(1)->MinTime(2.0)->UseRealTime();

} // namespace

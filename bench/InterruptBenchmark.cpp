// How long an interrupt takes to end a query waiting for a meter that never answers, the wait a
// stop request cuts short: from interrupt() to the query's return. The goal is well under
// 100 ms; the query's own Timeout is ten minutes.

#include <chip_tools/measurements/KeithleyMultimeter2701.hpp>
#include <chip_tools/measurements/ScpiLink.hpp>
#include <korvan/sim/SimulatedChip.hpp>
#include <korvan/sim/SimulatedMultimeter.hpp>

#include <benchmark/benchmark.h>
#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;
using Multimeter =
    chip_tools::measurements::KeithleyMultimeter2701<chip_tools::measurements::ScpiLink>;

void interrupt_a_query_waiting_for_a_silent_meter(benchmark::State& state)
{
    korvan::sim::SimulatedChip chip;
    korvan::sim::SimulatedMultimeter server(chip);
    server.set_fault(korvan::sim::ServerFault::silent);
    // Its record tells when the question is out.
    server.set_recording(true);
    boost::property_tree::ptree config;
    config.put("meter.<xmlattr>.IsUsed", 1);
    config.put("meter.Address", "127.0.0.1");
    config.put("meter.Port", server.port());
    config.put("meter.Timeout", 600000);
    Multimeter meter("meter");
    if (meter.initialize(config) != chip_tools::errcode::success ||
        meter.connect() != chip_tools::errcode::success) {
        state.SkipWithError("the meter did not connect");
        return;
    }
    for (auto _ : state) {
        server.clear_records();
        std::thread query([&] {
            double value = 0;
            meter.get_voltage(value);
        });
        // Until the question is out and the query waits for its reply.
        while (server.commands().empty())
            std::this_thread::yield();
        const Clock::time_point start = Clock::now();
        meter.interrupt();
        query.join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        meter.resume();
    }
    meter.disconnect();
}
BENCHMARK(interrupt_a_query_waiting_for_a_silent_meter)
    ->Unit(benchmark::kMicrosecond)
    ->Iterations(50)
    ->UseManualTime();

} // namespace

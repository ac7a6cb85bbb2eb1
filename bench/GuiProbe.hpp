#pragma once

#include "ConnectedBench.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>

// What the GUI benchmarks share: a probe of how responsive the GUI thread stays and how its
// memory grows while a load runs.
namespace gui_probe {

// Resident memory of the process, KiB.
long resident_kib();
// The same once the allocator has handed back the memory it holds free, so that what earlier
// work freed is not counted as room the next work took.
long trimmed_resident_kib();

// Runs the event loop for a settling second, then for duration while every 10 ms a posted
// event measures how long it waited for its turn; reports the median, 99th percentile and
// largest wait and the resident memory grown after the settling second as counters of state.
void probe_event_loop(benchmark::State& state, std::chrono::seconds duration);

} // namespace gui_probe

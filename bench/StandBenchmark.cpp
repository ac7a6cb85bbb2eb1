// The software path of one register exchange, bench to simulated board. The bus itself takes
// at least 125 us per bulk transaction (one USB 2.0 high-speed microframe), so this path must
// stay far below that to be invisible: under 1 us per exchange.
#include "ConnectedBench.hpp"

#include <korvan/SpiObserver.hpp>

#include <benchmark/benchmark.h>

#include <array>
#include <cstddef>

namespace {

void write_registers(benchmark::State& state, korvan::Stand& stand)
{
    unsigned int value = 0;
    for (auto _ : state) {
        if (stand.write_register(8, ++value & 0xFFFFF) != chip_tools::errcode::success)
            state.SkipWithError("write failed");
    }
    state.SetItemsProcessed(state.iterations());
}

// One exchange per write, nobody observing: the cost every exchange pays for the observer
// being possible.
void write_register(benchmark::State& state) { write_registers(state, connected_bench()); }
BENCHMARK(write_register);

// The same writes with an observer that records like a GUI log would before handing over:
// each report into a preallocated ring. The difference to write_register is the cost of
// observing, per exchange.
void write_register_observed(benchmark::State& state)
{
    korvan::Stand& stand = connected_bench();
    static std::array<korvan::SpiExchange, 1024> ring;
    std::size_t reports = 0;
    stand.board.set_spi_observer([&reports](const korvan::SpiExchange& exchange) {
        ring[reports++ % ring.size()] = exchange;
    });
    write_registers(state, stand);
    stand.board.set_spi_observer({});
    if (reports != static_cast<std::size_t>(state.iterations()))
        state.SkipWithError("an exchange went unreported");
    benchmark::DoNotOptimize(ring.data());
}
BENCHMARK(write_register_observed);

void read_register(benchmark::State& state)
{
    korvan::Stand& stand = connected_bench();
    unsigned int read = 0;
    for (auto _ : state) {
        if (stand.read_register(8, read) != chip_tools::errcode::success)
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(read);
    }
    // A read is two exchanges.
    state.SetItemsProcessed(2 * state.iterations());
}
BENCHMARK(read_register);

} // namespace

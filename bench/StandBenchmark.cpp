// The software path of one register exchange, bench to simulated board. The bus itself takes
// at least 125 us per bulk transaction (one USB 2.0 high-speed microframe), so this path must
// stay far below that to be invisible: under 1 us per exchange.
#include <korvan/SpiObserver.hpp>
#include <korvan/Stand.hpp>
#include <korvan/sim/SimulatedBoard.hpp>

#include <benchmark/benchmark.h>
#include <boost/property_tree/xml_parser.hpp>

#include <array>
#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <memory>

namespace {

// The bench connected once, on a simulated board, for all benchmarks.
korvan::Stand& connected_bench()
{
    static korvan::Stand& stand = []() -> korvan::Stand& {
        auto board = std::make_shared<korvan::sim::SimulatedBoard>();
        board->set_renumeration_delay(std::chrono::milliseconds(1));
        board->set_journal_enabled(false); // measure the bench, not the recording
        boost::property_tree::ptree config;
        boost::property_tree::read_xml(std::string(KORVAN_CONFIG_DIR) + "/Stand.xml", config);
        config.put("stand.EvalBoard.fx2.<xmlattr>.HexfileName", korvan::sim::firmware_path());
        config.put("stand.EvalBoard.fx2.<xmlattr>.RenumerationDelay", 5);
        korvan::Stand& bench = *korvan::Stand::instance();
        bench.board.set_usb_backend(board);
        if (bench.configure(config) != chip_tools::errcode::success ||
            bench.connect() != chip_tools::errcode::success) {
            std::cerr << "the simulated bench did not connect\n";
            std::exit(1);
        }
        return bench;
    }();
    return stand;
}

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

// The Debug tab's SPI log under a flood: a thread writing registers back to back for 10 s (as
// a script loop would) while the log pane is open. The GUI must stay responsive (event latency
// under 20 ms) and memory within the log's bound (a ring of 100 000 exchanges and the table's
// rows, both full after the settling second). And what the log and its table hold per exchange.
#include "GuiProbe.hpp"
#include "common/BenchHealth.hpp"

#include "registers/DebugController.hpp"
#include "registers/DebugWidget.hpp"
#include "registers/SpiLogPane.hpp"

#include <atomic>
#include <memory>
#include <thread>

namespace {

void spi_log_under_a_write_loop(benchmark::State& state)
{
    korvan::Stand& bench = connected_bench();
    auto* controller = new korvan::controller::Debug;
    korvan::gui::BenchHealth health([controller] { return controller->board_snapshot(); });
    auto panel = std::make_unique<korvan::gui::DebugWidget>(controller, health);
    panel->initialize();
    panel->show();
    std::atomic<bool> writing{true};
    std::atomic<std::uint64_t> writes{0};
    std::thread script([&] {
        unsigned int value = 0;
        while (writing) {
            bench.write_register(8, ++value & 0xFFFFF);
            ++writes;
        }
    });
    for (auto _ : state)
        gui_probe::probe_event_loop(state, std::chrono::seconds(10));
    writing = false;
    script.join();
    state.counters["writes_per_second"] =
        benchmark::Counter(static_cast<double>(writes), benchmark::Counter::kIsRate);
    panel->close();
}
BENCHMARK(spi_log_under_a_write_loop)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

// Resident memory grown per exchange: once recorded (the log alone), then once the table shows
// them all (the log, the table's rows and the view's header).
void spi_log_memory_per_exchange(benchmark::State& state)
{
    constexpr std::uint32_t EXCHANGES = 1000000;
    // The first pane shown loads fonts and styles: not the log's.
    std::make_unique<korvan::gui::SpiLogPane>(1, nullptr)->show();
    for (auto _ : state) {
        const long before = gui_probe::trimmed_resident_kib();
        auto pane = std::make_unique<korvan::gui::SpiLogPane>(EXCHANGES, nullptr);
        pane->show();
        for (std::uint32_t k = 0; k < EXCHANGES; ++k)
            pane->log()->record({0x800000 | (k & 0xFFFFF), k & 0xFFFFFF, k % 2 == 1});
        const long recorded = gui_probe::resident_kib();
        pane->refresh();
        const long shown = gui_probe::resident_kib();
        state.counters["log_bytes_per_exchange"] = (recorded - before) * 1024.0 / EXCHANGES;
        state.counters["bytes_per_exchange"] = (shown - before) * 1024.0 / EXCHANGES;
    }
}
BENCHMARK(spi_log_memory_per_exchange)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

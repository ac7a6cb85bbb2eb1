// The Debug tab's SPI log under a flood: a thread writing registers back to back for 10 s (as
// a script loop would) while the log pane is open. The GUI must stay responsive (event latency
// under 20 ms) and memory within the log's bound (a ring of 100 000 exchanges and the table's
// rows, both full after the settling second).
#include "GuiProbe.hpp"
#include "common/BenchHealth.hpp"

#include "registers/DebugController.hpp"
#include "registers/DebugWidget.hpp"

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

} // namespace

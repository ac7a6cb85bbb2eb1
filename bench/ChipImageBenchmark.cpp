// The chip image under a flood: a thread writing registers at 2 million words a second (as a
// script loop would) while the Debug and Control tabs follow the image. The GUI must stay
// responsive: event latency under 20 ms at the 99th percentile. Also how many times a second
// the Debug tab's table followed, which the image's watch holds to one every 40 ms. Resident
// memory grows by Qt's pixmap cache (10 MiB at most) as the marks repaint in ever new states.
#include "GuiProbe.hpp"
#include "common/BenchHealth.hpp"

#include "control/ControlController.hpp"
#include "control/ControlWidget.hpp"
#include "registers/DebugController.hpp"
#include "registers/DebugWidget.hpp"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

constexpr double WORDS_PER_SECOND = 2e6;

void tabs_follow_a_write_flood(benchmark::State& state)
{
    korvan::Stand& bench = connected_bench();
    auto* debug = new korvan::controller::Debug;
    korvan::gui::BenchHealth health([debug] { return debug->board_snapshot(); });
    auto debug_tab = std::make_unique<korvan::gui::DebugWidget>(debug, health);
    debug_tab->initialize();
    debug_tab->show();
    auto control_tab =
        std::make_unique<korvan::gui::ControlWidget>(new korvan::controller::Control, health);
    control_tab->initialize();
    control_tab->show();
    std::atomic<int> follows{0};
    korvan::gui::ChipImageWatch counter(bench.chip_image());
    QObject::connect(&counter, &korvan::gui::ChipImageWatch::changed, [&follows] { ++follows; });

    std::atomic<bool> writing{true};
    std::uint64_t writes = 0;
    double writing_seconds = 0; // both read after the join
    std::thread script([&] {
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        std::uint64_t written = 0;
        const auto period = std::chrono::duration<double>(1.0 / WORDS_PER_SECOND);
        while (writing) {
            // Ahead of the pace, the loop waits; behind it, it writes back to back.
            if (clock::now() - start < written * period) {
                std::this_thread::yield();
                continue;
            }
            const auto command = static_cast<unsigned char>(written % 13 < 11 ? written % 13 : 12);
            bench.write_register(command, static_cast<unsigned int>(written & 0xFFFFF));
            ++written;
        }
        writes = written;
        writing_seconds = std::chrono::duration<double>(clock::now() - start).count();
    });
    for (auto _ : state)
        gui_probe::probe_event_loop(state, std::chrono::seconds(10));
    writing = false;
    script.join();
    state.counters["writes_per_second"] = static_cast<double>(writes) / writing_seconds;
    state.counters["follows_per_second"] =
        benchmark::Counter(static_cast<double>(follows), benchmark::Counter::kIsRate);
    control_tab->close();
    debug_tab->close();
}
BENCHMARK(tabs_follow_a_write_flood)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

// The Instruments tab on the simulated bench with live multimeter readings at 10 a second, for
// 10 minutes by default: the GUI must stay responsive (event latency under 20 ms at the 99th
// percentile) and resident memory flat. --live_seconds=N shortens (or lengthens) the run.
#include "GuiProbe.hpp"
#include "common/BenchHealth.hpp"
#include "common/CommonController.hpp"

#include "instruments/InstrumentsController.hpp"
#include "instruments/InstrumentsWidget.hpp"

#include <QCheckBox>
#include <QCoreApplication>
#include <QSpinBox>
#include <QStringList>

#include <cstddef>
#include <memory>

#include <malloc.h>

namespace {

constexpr int RATE = 10;
constexpr int DEFAULT_SECONDS = 600;

std::chrono::seconds live_duration()
{
    const QString option = QStringLiteral("--live_seconds=");
    for (const QString& argument : QCoreApplication::arguments())
        if (argument.startsWith(option))
            return std::chrono::seconds(argument.mid(option.size()).toInt());
    return std::chrono::seconds(DEFAULT_SECONDS);
}

void live_readings_at_10_a_second(benchmark::State& state)
{
    connected_bench();
    korvan::controller::CommonController bench(nullptr);
    korvan::gui::BenchHealth health([&bench] { return bench.board_snapshot(); });
    auto tab = std::make_unique<korvan::gui::InstrumentsWidget>(health);
    tab->show();
    int readings = 0;
    bool failed = false;
    QObject::connect(&tab->controller(), &korvan::controller::Instruments::reading_taken,
                     [&] { ++readings; });
    QObject::connect(&tab->controller(), &korvan::controller::Instruments::view_changed,
                     [&](const korvan::controller::InstrumentsView& view) {
                         failed = failed || view.multimeter.failing;
                     });
    tab->findChild<QSpinBox*>("multimeter_rate_")->setValue(RATE);
    auto* live = tab->findChild<QCheckBox*>("multimeter_live_");
    const std::chrono::seconds duration = live_duration();
    // Heap in use besides resident memory: growth of the one with the other flat is the
    // allocator keeping pages, not memory the program holds.
    const std::size_t heap_start = mallinfo2().uordblks;
    for (auto _ : state) {
        live->setChecked(true);
        gui_probe::probe_event_loop(state, duration);
        live->setChecked(false);
    }
    state.counters["heap_growth_kib"] =
        (static_cast<double>(mallinfo2().uordblks) - static_cast<double>(heap_start)) / 1024;
    if (failed)
        state.SkipWithError("a live reading failed");
    state.counters["readings"] = readings;
    // Live for the probe's settling second too.
    state.counters["readings_per_s"] =
        static_cast<double>(readings) / static_cast<double>(duration.count() + 1);
}
BENCHMARK(live_readings_at_10_a_second)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

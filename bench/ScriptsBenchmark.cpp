// The Scripts tab under a plotting script: 100 000 points a second from a tight loop for 10 s.
// The GUI must stay responsive (event latency under 20 ms) and memory grow only with the
// points the plot keeps (its newest 100 000 per series). And after a script that held 800 MiB,
// the program's resident memory must be back within 50 MiB of where it was before the run.
// And what a plotted point costs on its way to the plot and in it.
#include "GuiProbe.hpp"

#include "scripts/PlotPane.hpp"
#include "scripts/ScriptController.hpp"
#include "scripts/ScriptOutbox.hpp"
#include "scripts/ScriptWidget.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <fstream>
#include <memory>
#include <string>

namespace {

void plot_at_100k_points_a_second(benchmark::State& state)
{
    connected_bench();
    QTemporaryDir folder;
    const QString path = folder.filePath("plot.lua");
    // A thousand points, then 10 ms: at most 100 000 a second.
    std::ofstream(path.toStdString()) << "local x = 0\n"
                                         "while true do\n"
                                         "  for i = 1, 1000 do\n"
                                         "    x = x + 1\n"
                                         "    plot('sine', x, math.sin(x / 1000))\n"
                                         "  end\n"
                                         "  Stand.csleep(10)\n"
                                         "end\n";
    auto tab = std::make_unique<korvan::gui::ScriptWidget>();
    tab->show();
    korvan::controller::Script& scripts = korvan::controller::Script::instance();
    for (auto _ : state) {
        scripts.perform(path);
        gui_probe::probe_event_loop(state, std::chrono::seconds(10));
        scripts.stop();
    }
    while (scripts.is_running())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}
BENCHMARK(plot_at_100k_points_a_second)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

void memory_after_an_800_mib_script(benchmark::State& state)
{
    constexpr long HELD_MIB = 800;
    constexpr long BOUND_KIB = 50 * 1024;
    connected_bench();
    QTemporaryDir folder;
    const QString path = folder.filePath("hold.lua");
    // Each string a block of its own, every page written; held for half a second at the peak.
    std::ofstream(path.toStdString())
        << "local t = {}\n"
        << "for i = 1, " << HELD_MIB
        << " do t[i] = string.rep(string.char(65 + i % 26), 1 << 20) end\n"
        << "Stand.csleep(500)\n";
    auto tab = std::make_unique<korvan::gui::ScriptWidget>();
    tab->show();
    korvan::controller::Script& scripts = korvan::controller::Script::instance();
    for (auto _ : state) {
        QCoreApplication::processEvents();
        const long before = gui_probe::resident_kib();
        long peak = before;
        const auto start = std::chrono::steady_clock::now();
        scripts.perform(path);
        while (scripts.is_running()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            peak = std::max(peak, gui_probe::resident_kib());
        }
        scripts.deliver();
        const std::chrono::duration<double> run = std::chrono::steady_clock::now() - start;
        const long after = gui_probe::resident_kib();
        state.SetIterationTime(run.count());
        state.counters["rss_before_kib"] = static_cast<double>(before);
        state.counters["rss_peak_kib"] = static_cast<double>(peak);
        state.counters["rss_after_kib"] = static_cast<double>(after);
        if (peak - before < HELD_MIB * 1024)
            state.SkipWithError("the script did not hold its 800 MiB");
        else if (after - before > BOUND_KIB)
            state.SkipWithError("resident memory not back within 50 MiB of where it was");
    }
}
BENCHMARK(memory_after_an_800_mib_script)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

namespace {

// Resident memory grown per point while the outbox holds as many as it lets wait, from a
// script plotting state.range(0) series in turn, and per point the plot keeps.
void plot_memory_per_point(benchmark::State& state)
{
    constexpr std::size_t POINTS = korvan::controller::ScriptOutbox::MAX_PENDING_POINTS;
    const std::string names[] = {"supply current", "supply voltage", "output frequency"};
    const auto series_count = static_cast<std::size_t>(state.range(0));
    // The first chart loads fonts and styles: not the points'.
    korvan::gui::PlotPane(1, nullptr).redraw();
    for (auto _ : state) {
        const long before = gui_probe::trimmed_resident_kib();
        auto outbox = std::make_unique<korvan::controller::ScriptOutbox>([] {});
        for (std::size_t k = 0; k < POINTS; ++k)
            outbox->plot(names[k % series_count], static_cast<double>(k), 0.5);
        const long waiting = gui_probe::resident_kib();
        outbox.reset();
        state.counters["outbox_bytes_per_point"] = (waiting - before) * 1024.0 / POINTS;

        const long empty = gui_probe::trimmed_resident_kib();
        auto pane = std::make_unique<korvan::gui::PlotPane>(POINTS, nullptr);
        QVector<QPointF> points;
        for (std::size_t k = 0; k < POINTS; ++k)
            points.append(QPointF(static_cast<double>(k), 0.5));
        pane->add_points(QString::fromStdString(names[0]), points);
        points = QVector<QPointF>();
        pane->redraw();
        state.counters["plot_bytes_per_point"] =
            (gui_probe::trimmed_resident_kib() - empty) * 1024.0 / POINTS;
    }
}
BENCHMARK(plot_memory_per_point)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

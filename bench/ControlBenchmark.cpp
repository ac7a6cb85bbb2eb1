// The Control tab's costs on the simulated bench: the software path of "Set" (nine register
// words, goal under 10 us), and what back-to-back OUT polling does to the GUI (resident memory
// flat within 1 MiB over 10 s; event latency under 20 ms at the median and 99th percentile).
#include "control/ControlController.hpp"
#include "control/ControlWidget.hpp"
#include "control/RegistersConfig.hpp"
#include "shell/BenchConfigurations.hpp"

#include <korvan/Stand.hpp>
#include <korvan/sim/SimulatedBench.hpp>

#include <QApplication>
#include <QCheckBox>
#include <QElapsedTimer>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <unistd.h>
#include <vector>

namespace {

// The bench connected once, to a simulated lab whose board answers at once.
korvan::Stand& connected_bench()
{
    static const auto lab = std::make_shared<korvan::sim::SimulatedBench>();
    static korvan::Stand& stand = []() -> korvan::Stand& {
        korvan::Stand& bench = *korvan::Stand::instance();
        const auto configure = korvan::controller::simulated_configuration(
            std::string(KORVAN_CONFIG_DIR) + "/Stand.xml", lab);
        if (configure(bench) != chip_tools::errcode::success ||
            bench.connect() != chip_tools::errcode::success) {
            std::cerr << "the simulated bench did not connect\n";
            std::exit(1);
        }
        return bench;
    }();
    return stand;
}

long resident_kib()
{
    long pages = 0, resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(statm);
    }
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

void set_nine_words(benchmark::State& state)
{
    connected_bench();
    korvan::controller::Control controller;
    bool failed = false;
    QObject::connect(&controller, &korvan::controller::Control::io_error,
                     [&](const QString&) { failed = true; });
    korvan::gui::RegistersConfig config{};
    config.r = 4;
    config.cint = 120;
    config.frac = 1;
    config.mod = 8;
    config.ctr1.osel = 3;
    for (auto _ : state) {
        ++config.ctr2.cnt;
        controller.write_configuration(&config);
    }
    if (failed)
        state.SkipWithError("a write failed");
    state.SetItemsProcessed(9 * state.iterations());
}
BENCHMARK(set_nine_words)->Unit(benchmark::kMicrosecond);

// The Control tab polling at 0 ms for 10 s while the GUI thread measures, every 10 ms, how long
// a posted event waits for its turn.
void polling_at_zero_ms(benchmark::State& state)
{
    connected_bench();
    auto panel = std::make_unique<korvan::gui::ControlWidget>(new korvan::controller::Control);
    panel->initialize();
    panel->show();
    std::vector<double> latencies_ms;
    latencies_ms.reserve(2000);
    long rss_start = 0, rss_end = 0;
    const auto run_events_for = [](std::chrono::milliseconds duration) {
        QTimer::singleShot(duration, qApp, &QCoreApplication::quit);
        QApplication::exec();
    };
    for (auto _ : state) {
        panel->findChild<QCheckBox*>("out_box_")->click();
        // The first second settles the polling thread, its allocator arena and the first
        // paints; memory after it must stay flat.
        run_events_for(std::chrono::seconds(1));
        rss_start = resident_kib();
        QElapsedTimer clock;
        clock.start();
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 posted = clock.nsecsElapsed();
            QMetaObject::invokeMethod(
                qApp,
                [&, posted] { latencies_ms.push_back((clock.nsecsElapsed() - posted) / 1e6); },
                Qt::QueuedConnection);
        });
        probe.start(10);
        run_events_for(std::chrono::seconds(10));
        probe.stop();
        rss_end = resident_kib();
        state.SetIterationTime(clock.elapsed() / 1e3);
        panel->findChild<QCheckBox*>("out_box_")->click();
    }
    std::sort(latencies_ms.begin(), latencies_ms.end());
    const auto percentile = [&](double p) {
        return latencies_ms.empty()
                   ? 0.0
                   : latencies_ms[static_cast<std::size_t>(p * (latencies_ms.size() - 1))];
    };
    state.counters["latency_median_ms"] = percentile(0.5);
    state.counters["latency_p99_ms"] = percentile(0.99);
    state.counters["latency_max_ms"] = latencies_ms.empty() ? 0.0 : latencies_ms.back();
    state.counters["rss_growth_kib"] = static_cast<double>(rss_end - rss_start);
    panel->close();
}
BENCHMARK(polling_at_zero_ms)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The panel keeps its state in a store of its own, never the user's.
    QApplication::setOrganizationName("R&D center Brantor");
    QApplication::setApplicationName("korvan-bench");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

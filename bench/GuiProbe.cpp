#include "GuiProbe.hpp"

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <malloc.h>
#include <memory>
#include <unistd.h>
#include <vector>

namespace gui_probe {

namespace {

constexpr int PROBE_PERIOD_MS = 10;
constexpr std::chrono::seconds SETTLING{1};

struct ProbeRecord {
    QElapsedTimer clock;
    std::vector<double> latencies_ms;
};

void run_event_loop_for(std::chrono::milliseconds duration)
{
    QTimer::singleShot(duration, qApp, &QCoreApplication::quit);
    QApplication::exec();
}

} // namespace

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

long trimmed_resident_kib()
{
    malloc_trim(0);
    return resident_kib();
}

void probe_event_loop(benchmark::State& state, std::chrono::seconds duration)
{
    // The settling second lets threads, allocator arenas, first paints and bounded buffers
    // reach their size; memory after it must stay flat.
    run_event_loop_for(SETTLING);
    // The probe's own record is written through before the start is measured: filled as it
    // goes, it would count as growth, 8 bytes a probe, half a megabyte over ten minutes.
    // Probes still queued when the loop stops run in a later loop, after this frame is gone:
    // each holds the record it writes to.
    const auto record = std::make_shared<ProbeRecord>();
    record->latencies_ms.resize(
        static_cast<std::size_t>(duration.count()) * 1000 / PROBE_PERIOD_MS + 10);
    record->latencies_ms.clear();
    const long rss_start = resident_kib();
    record->clock.start();
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [record] {
        const qint64 posted = record->clock.nsecsElapsed();
        QMetaObject::invokeMethod(
            qApp,
            [record, posted] {
                record->latencies_ms.push_back((record->clock.nsecsElapsed() - posted) / 1e6);
            },
            Qt::QueuedConnection);
    });
    probe.start(PROBE_PERIOD_MS);
    run_event_loop_for(duration);
    probe.stop();
    state.SetIterationTime(record->clock.elapsed() / 1e3);

    std::vector<double>& latencies_ms = record->latencies_ms;
    std::sort(latencies_ms.begin(), latencies_ms.end());
    const auto percentile = [&](double p) {
        return latencies_ms.empty()
                   ? 0.0
                   : latencies_ms[static_cast<std::size_t>(p * (latencies_ms.size() - 1))];
    };
    state.counters["latency_median_ms"] = percentile(0.5);
    state.counters["latency_p99_ms"] = percentile(0.99);
    state.counters["latency_max_ms"] = percentile(1.0);
    state.counters["rss_growth_kib"] = static_cast<double>(resident_kib() - rss_start);
}

} // namespace gui_probe

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // The panels keep their state in a store of their own, never the user's.
    QApplication::setOrganizationName("R&D center Brantor");
    QApplication::setApplicationName("korvan-bench");
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// The Scripts tab under a plotting script: 100 000 points a second from a tight loop for 10 s.
// The GUI must stay responsive (event latency under 20 ms) and memory grow only with the
// points the plot keeps (its newest 100 000 per series).
#include "GuiProbe.hpp"

#include "scripts/ScriptController.hpp"
#include "scripts/ScriptWidget.hpp"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>

#include <fstream>
#include <memory>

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

} // namespace

// The Control tab on the simulated bench: the software path of "Set" (nine register words,
// goal under 10 us), and what back-to-back OUT polling does to the GUI (resident memory flat
// within 1 MiB over 10 s; event latency under 20 ms at the median and 99th percentile).
#include "GuiProbe.hpp"
#include "common/BenchHealth.hpp"

#include "control/ControlController.hpp"
#include "control/ControlWidget.hpp"
#include "control/RegistersConfig.hpp"

#include <QCheckBox>

#include <memory>

namespace {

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

void polling_at_zero_ms(benchmark::State& state)
{
    connected_bench();
    auto* controller = new korvan::controller::Control;
    korvan::gui::BenchHealth health([controller] { return controller->board_snapshot(); });
    auto panel = std::make_unique<korvan::gui::ControlWidget>(controller, health);
    panel->initialize();
    panel->show();
    auto* checking = panel->findChild<QCheckBox*>("out_box_");
    for (auto _ : state) {
        checking->click();
        gui_probe::probe_event_loop(state, std::chrono::seconds(10));
        checking->click();
    }
    panel->close();
}
BENCHMARK(polling_at_zero_ms)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

} // namespace

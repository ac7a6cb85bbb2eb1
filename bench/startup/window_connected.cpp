// The window on the simulated bench as `korvan --simulate` starts it, ending once its status
// bar has been painted saying the bench is connected.
//
//     korvan_window_connected CONFIG

#include "EndAfterPaint.hpp"

#include "setup/BenchConfigurations.hpp"
#include "shell/AppInfo.hpp"
#include "shell/MainWindow.hpp"

#include <korvan/sim/SimulatedBench.hpp>

#include <QApplication>
#include <QLabel>

#include <cstdio>
#include <memory>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(app_info::organization_name);
    QApplication::setOrganizationDomain(app_info::organization_domain);
    QApplication::setApplicationName(app_info::application_name);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CONFIG\n", argv[0]);
        return 2;
    }
    EndAfterPaint end([](const QWidget& painted) {
        const auto* state = qobject_cast<const QLabel*>(&painted);
        return state && state->objectName() == "bench_state_" && state->text() == "Simulated";
    });
    const auto lab = std::make_shared<korvan::sim::SimulatedBench>();
    MainWindow window;
    window.set_configuration(korvan::controller::simulated_configuration(argv[1], lab));
    window.set_simulated(true);
    window.show();
    return QApplication::exec();
}

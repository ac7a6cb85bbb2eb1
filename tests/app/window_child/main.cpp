#include "../SoundPlan.hpp"
#include "setup/BenchConfigurations.hpp"
#include "shell/AppInfo.hpp"
#include "shell/MainWindow.hpp"
#include "widgets/QRegisterField.hpp"

#include <korvan/sim/SimulatedBench.hpp>

#include <QApplication>
#include <QPushButton>
#include <QSettings>
#include <QTabWidget>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <sys/resource.h>

// The window program on the simulated bench, driven for a test that watches it from outside
// as a child process: with a plan the limits take in its store (unless it holds one), once
// connected it puts VALUE into
// the Control tab's CNT field, presses "Set", prints "set" and runs on until it is ended. With
// FILE_SIZE_LIMIT no file it writes from the "Set" on may grow past that many bytes: a longer write
// is cut short by SIGXFSZ, which kills it midway, as a kill at the wrong moment would.
//
//     korvan_window_child CONFIG VALUE [FILE_SIZE_LIMIT]
int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(app_info::organization_name);
    QApplication::setOrganizationDomain(app_info::organization_domain);
    QApplication::setApplicationName(app_info::application_name);
    if (argc != 3 && argc != 4) {
        std::fprintf(stderr, "usage: %s CONFIG VALUE [FILE_SIZE_LIMIT]\n", argv[0]);
        return 2;
    }

    if (!QSettings().contains("ControlForm/n"))
        store_sound_plan();
    const auto lab = std::make_shared<korvan::sim::SimulatedBench>();
    MainWindow window;
    window.set_configuration(korvan::controller::simulated_configuration(argv[1], lab));
    window.set_simulated(true);
    window.show();
    window.wait_for_connect();
    // The tabs come with the connect's result, a queued signal.
    auto* tabs = window.findChild<QTabWidget*>("main_tabs_");
    while (tabs->count() == 0)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);

    window.findChild<QRegisterField*>("ctr2_CNT")->set_value(std::stoll(argv[2]));
    if (argc == 4) {
        const auto limit = static_cast<rlim_t>(std::stoull(argv[3]));
        const rlimit bound{limit, limit};
        if (::setrlimit(RLIMIT_FSIZE, &bound) != 0)
            return 2;
    }
    window.findChild<QPushButton*>("set_button_")->click();
    std::printf("set\n");
    std::fflush(stdout);
    return QApplication::exec();
}

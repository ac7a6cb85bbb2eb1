#include "shell/AppInfo.hpp"
#include "setup/BenchConfigurations.hpp"
#include "shell/CommandLine.hpp"
#include "shell/MainWindow.hpp"
#include "setup/StderrMessager.hpp"

#include <chip_tools/basic/Composite.hpp>
#include <korvan/sim/SimulatedBench.hpp>

#include <QApplication>

#include <memory>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setOrganizationName(app_info::organization_name);
    QApplication::setOrganizationDomain(app_info::organization_domain);
    QApplication::setApplicationName(app_info::application_name);
    QApplication::setApplicationVersion(QStringLiteral(KORVAN_VERSION));

    const CommandLine command_line = parse_command_line(QApplication::arguments());
    if (command_line.log) {
        // Constructed before the bench, so destroyed after it: the bench still logs at exit.
        static StderrMessager log;
        chip_tools::Composite::set_global_messager(log);
    }

    const std::string config_file = command_line.config_file.toStdString();
    MainWindow window;
    if (command_line.simulate)
        window.set_configuration(korvan::controller::simulated_configuration(
            config_file, std::make_shared<korvan::sim::SimulatedBench>()));
    else
        window.set_configuration(korvan::controller::configuration_file(config_file));
    window.show();
    return application.exec();
}

#include "common/UnusableStore.hpp"
#include "scripts/ScriptController.hpp"
#include "setup/ConfigLookup.hpp"
#include "setup/ExitStatus.hpp"
#include "setup/SimulatedInstruments.hpp"
#include "setup/StderrMessager.hpp"
#include "shell/AppInfo.hpp"
#include "shell/CommandLine.hpp"
#include "shell/MainWindow.hpp"
#include "shell/StopSignalNotifier.hpp"

#include <chip_tools/basic/Composite.hpp>
#include <korvan/sim/SimulatedBench.hpp>

#include <QApplication>
#include <QCoreApplication>

#include <cstdio>
#include <memory>
#include <optional>
#include <string>

namespace {

// The program's names, for the settings and the command line's texts.
void name_the_application()
{
    QCoreApplication::setOrganizationName(app_info::organization_name);
    QCoreApplication::setOrganizationDomain(app_info::organization_domain);
    QCoreApplication::setApplicationName(app_info::application_name);
    QCoreApplication::setApplicationVersion(QStringLiteral(KORVAN_VERSION));
}

// Says why the command line was refused, as the parser says its own errors.
int refuse_command_line(const CommandLine& command_line)
{
    std::fprintf(stderr, "%s: %s\n", qUtf8Printable(QCoreApplication::applicationName()),
                 qUtf8Printable(command_line.error));
    return korvan::exit_status::USAGE;
}

} // namespace

int main(int argc, char* argv[])
{
    // Answered without the GUI, which would abort without a display; both end the process
    // unless the line is refused.
    if (asks_help_or_version(argc, argv)) {
        QCoreApplication core(argc, argv);
        name_the_application();
        return refuse_command_line(parse_command_line(QCoreApplication::arguments()));
    }
    QApplication application(argc, argv);
    name_the_application();

    const CommandLine command_line = parse_command_line(QApplication::arguments());
    if (!command_line.error.isEmpty())
        return refuse_command_line(command_line);
    std::optional<std::string> given;
    if (command_line.config_file)
        given = command_line.config_file->toStdString();
    const korvan::controller::ConfigLookup lookup = korvan::controller::find_configuration(given);

    // Withdrawn from the bench when it goes: what the bench says after that is not logged.
    StderrMessager log;
    log.set_verbosity(command_line.log.level);
    if (command_line.log.on) {
        chip_tools::Composite::set_global_messager(log);
        // Found nowhere, the bench's own error names the places tried.
        if (lookup.found())
            log.message("configuration: " + lookup.chosen);
    }

    // Before anything reads the settings: a store that is a named pipe would block that read.
    const QString store_warning = korvan::gui::set_aside_unusable_store();
    korvan::controller::Script::instance().set_memory_limit(
        command_line.script_memory.value_or(korvan::controller::Script::memory_limit_setting()));

    std::shared_ptr<korvan::sim::SimulatedBench> lab;
    if (command_line.simulate) {
        lab = std::make_shared<korvan::sim::SimulatedBench>();
        if (command_line.log.on)
            korvan::controller::log_simulated_instruments(log, *lab);
    }
    MainWindow window;
    window.set_configuration(
        korvan::controller::looked_up_configuration(lookup, lab, {}, window.warning_sink()));
    window.set_simulated(command_line.simulate);
    if (!store_warning.isEmpty())
        window.warning_sink(QObject::tr("Settings"))(store_warning.toStdString());
    window.setWindowTitle(window_title(window.windowTitle(), lookup));
    // Asked to end, the program closes as for the user: settings saved, a script stopped, and
    // unsaved edits asked about, so a cancel keeps it running. Once closed it quits too, so
    // that a message box left open does not keep it running.
    korvan::gui::StopSignalNotifier stop_signals;
    QObject::connect(&stop_signals, &korvan::gui::StopSignalNotifier::stop_asked, &window,
                     [&window] {
                         if (window.close())
                             QApplication::quit();
                     });
    window.show();
    return application.exec();
}

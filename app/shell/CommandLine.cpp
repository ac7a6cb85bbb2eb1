#include "shell/CommandLine.hpp"

#include <QCommandLineParser>

CommandLine parse_command_line(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Lab bench for the Korvan PLL synthesizer on its USB evaluation board."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption config(
        QStringLiteral("config"),
        QStringLiteral("Bench configuration file (default: the first that exists of "
                       "../config/Stand.xml relative to the working folder, "
                       "$XDG_CONFIG_HOME/korvan/Stand.xml (~/.config when unset) and %1).")
            .arg(QString::fromStdString(korvan::controller::installed_configuration())),
        QStringLiteral("file"));
    const QCommandLineOption simulate(
        QStringLiteral("simulate"),
        QStringLiteral("Run against the simulated bench: a simulated board and instruments."));
    const QCommandLineOption log(
        QStringLiteral("log"),
        QStringLiteral("Write the equipment's log lines to standard error."));
    parser.addOptions({config, simulate, log});
    parser.process(arguments);

    CommandLine command_line;
    if (parser.isSet(config))
        command_line.config_file = parser.value(config);
    command_line.simulate = parser.isSet(simulate);
    command_line.log = parser.isSet(log);
    return command_line;
}

QString window_title(const QString& base, const korvan::controller::ConfigLookup& lookup)
{
    if (!lookup.found())
        return base;
    return base + QStringLiteral(" \u2014 ") + QString::fromStdString(lookup.chosen);
}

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
        QStringLiteral("Bench configuration file (default: %1, relative to the working folder).")
            .arg(QString::fromUtf8(CommandLine::DEFAULT_CONFIG)),
        QStringLiteral("file"), QString::fromUtf8(CommandLine::DEFAULT_CONFIG));
    const QCommandLineOption simulate(
        QStringLiteral("simulate"),
        QStringLiteral("Run against the simulated bench: a simulated board and instruments."));
    const QCommandLineOption log(
        QStringLiteral("log"),
        QStringLiteral("Write the equipment's log lines to standard error."));
    parser.addOptions({config, simulate, log});
    parser.process(arguments);

    CommandLine command_line;
    command_line.config_file = parser.value(config);
    command_line.simulate = parser.isSet(simulate);
    command_line.log = parser.isSet(log);
    return command_line;
}

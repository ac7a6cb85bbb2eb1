#include "shell/CommandLine.hpp"

#include "scripts/engine/MemorySize.hpp"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>
#include <string>

bool asks_help_or_version(int argc, const char* const argv[])
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--")
            return false;
        for (const char* asked : {"--help", "-h", "-?", "--help-all", "--version", "-v"})
            if (argument == asked)
                return true;
    }
    return false;
}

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
    const QCommandLineOption script_memory(
        QStringLiteral("script-memory"),
        QStringLiteral("The most memory a script may hold (default: the setting "
                       "Scripts/memory_limit, else 1G); K, M or G after the number count KiB, "
                       "MiB or GiB."),
        QStringLiteral("bytes"));
    parser.addOptions({config, simulate, log, script_memory});
    parser.process(arguments);

    CommandLine command_line;
    if (parser.isSet(config))
        command_line.config_file = parser.value(config);
    command_line.simulate = parser.isSet(simulate);
    command_line.log = parser.isSet(log);
    if (parser.isSet(script_memory)) {
        const std::string given = parser.value(script_memory).toStdString();
        command_line.script_memory = korvan::script::parse_memory_size(given);
        // As the parser's own errors: named after the program, status 1.
        if (!command_line.script_memory) {
            std::fprintf(stderr, "%s: %s\n", qUtf8Printable(QCoreApplication::applicationName()),
                         korvan::script::memory_size_refusal("--script-memory", given).c_str());
            std::exit(EXIT_FAILURE);
        }
    }
    return command_line;
}

QString window_title(const QString& base, const korvan::controller::ConfigLookup& lookup)
{
    if (!lookup.found())
        return base;
    return base + QStringLiteral(" \u2014 ") + QString::fromStdString(lookup.chosen);
}

#include "shell/CommandLine.hpp"

#include "scripts/engine/MemorySize.hpp"

#include <QCommandLineParser>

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
        QStringLiteral("Lab bench for the Korvan PLL synthesizer on its USB evaluation board.\n"
                       "\n"
                       "Exit status: 0 the window was closed, by the user or by a signal that "
                       "asks it to end (SIGINT, SIGTERM, SIGHUP); 1 the configuration could not "
                       "be read, or was found nowhere; 64 the command line was wrong."));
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
    const QCommandLineOption log_level(
        QStringLiteral("log-level"),
        QStringLiteral("How much the log writes: error, warning, info (the default) or debug; "
                       "turns the log on as --log does."),
        QStringLiteral("level"));
    const QCommandLineOption script_memory(
        QStringLiteral("script-memory"),
        QStringLiteral("The most memory a script may hold (default: the setting "
                       "Scripts/memory_limit, else 1G); K, M or G after the number count KiB, "
                       "MiB or GiB."),
        QStringLiteral("bytes"));
    parser.addOptions({config, simulate, log, log_level, script_memory});

    CommandLine command_line;
    if (!parser.parse(arguments)) {
        command_line.error = parser.errorText();
        return command_line;
    }
    // The line parses, so this only answers --help, --help-all and --version, ending the process.
    parser.process(arguments);

    if (parser.isSet(config))
        command_line.config_file = parser.value(config);
    command_line.simulate = parser.isSet(simulate);
    command_line.log.on = parser.isSet(log) || parser.isSet(log_level);
    if (parser.isSet(log_level)) {
        const std::string given = parser.value(log_level).toStdString();
        const auto verbosity = korvan::controller::parse_log_level(given);
        if (!verbosity) {
            command_line.error =
                QString::fromStdString(korvan::controller::log_level_refusal(given));
            return command_line;
        }
        command_line.log.level = *verbosity;
    }
    if (parser.isSet(script_memory)) {
        const std::string given = parser.value(script_memory).toStdString();
        command_line.script_memory = korvan::script::parse_memory_size(given);
        if (!command_line.script_memory)
            command_line.error = QString::fromStdString(
                korvan::script::memory_size_refusal("--script-memory", given));
    }
    return command_line;
}

QString window_title(const QString& base, const korvan::controller::ConfigLookup& lookup)
{
    if (!lookup.found())
        return base;
    return base + QStringLiteral(" \u2014 ") + QString::fromStdString(lookup.chosen);
}

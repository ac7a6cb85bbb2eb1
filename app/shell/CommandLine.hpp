#pragma once

#include "setup/ConfigLookup.hpp"
#include "setup/LogOptions.hpp"

#include <QString>
#include <QStringList>

#include <cstddef>
#include <optional>

// What the program was asked to do on its command line.
struct CommandLine {
    // Why the command line was refused; empty when it was not.
    QString error;
    // Unset: the configuration is looked for (see find_configuration).
    std::optional<QString> config_file;
    bool simulate = false;
    korvan::controller::LogOptions log;
    // Unset: the settings say, or the default.
    std::optional<std::size_t> script_memory;
};

// Whether the command line asks for --help or --version (or -h, -?, --help-all, -v), which are
// answered before the GUI starts: they need no display.
bool asks_help_or_version(int argc, const char* const argv[]);

// Reads the options; --help and --version print their text and end the process, as
// command-line programs do. An unknown option or a value that is wrong comes back as the error.
CommandLine parse_command_line(const QStringList& arguments);

// The window's title naming the configuration in use, so that two benches side by side, or a
// user's file and the packaged default, are told apart.
QString window_title(const QString& base, const korvan::controller::ConfigLookup& lookup);

#pragma once

#include "setup/ConfigLookup.hpp"

#include <QString>
#include <QStringList>

#include <optional>

// What the program was asked to do on its command line.
struct CommandLine {
    // Unset: the configuration is looked for (see find_configuration).
    std::optional<QString> config_file;
    bool simulate = false;
    bool log = false;
};

// Reads the options; --help and --version print their text and end the process, and an unknown
// option ends it with an error, as command-line programs do.
CommandLine parse_command_line(const QStringList& arguments);

// The window's title naming the configuration in use, so that two benches side by side, or a
// user's file and the packaged default, are told apart.
QString window_title(const QString& base, const korvan::controller::ConfigLookup& lookup);

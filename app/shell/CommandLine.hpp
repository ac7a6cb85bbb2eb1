#pragma once

#include <QString>
#include <QStringList>

// What the program was asked to do on its command line.
struct CommandLine {
    static constexpr const char* DEFAULT_CONFIG = "../config/Stand.xml";

    QString config_file = DEFAULT_CONFIG;
    bool simulate = false;
    bool log = false;
};

// Reads the options; --help and --version print their text and end the process, and an unknown
// option ends it with an error, as command-line programs do.
CommandLine parse_command_line(const QStringList& arguments);

#include "shell/CommandLine.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>

using Verbosity = chip_tools::Messager::Verbosity;

TEST(CommandLine, OptionsAndTheirDefaults)
{
    struct Case {
        QStringList arguments;
        std::optional<QString> config_file; // unset: looked for
        bool simulate;
        bool log;
        std::optional<std::size_t> script_memory; // unset: the settings say
        Verbosity level = Verbosity::info;
    };
    const Case cases[] = {
        {{"korvan"}, std::nullopt, false, false, std::nullopt},
        {{"korvan", "--simulate"}, std::nullopt, true, false, std::nullopt},
        {{"korvan", "--config", "/etc/korvan/bench.xml", "--log"},
         "/etc/korvan/bench.xml",
         false,
         true,
         std::nullopt},
        {{"korvan", "--config=lab.xml", "--simulate", "--log"},
         "lab.xml",
         true,
         true,
         std::nullopt},
        {{"korvan", "--script-memory", "512M"}, std::nullopt, false, false, std::size_t{512} << 20},
        {{"korvan", "--script-memory=4096"}, std::nullopt, false, false, 4096},
        {{"korvan", "--log-level", "debug"},
         std::nullopt,
         false,
         true,
         std::nullopt,
         Verbosity::debug},
        {{"korvan", "--log", "--log-level=error"},
         std::nullopt,
         false,
         true,
         std::nullopt,
         Verbosity::error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLine command_line = parse_command_line(c.arguments);
        EXPECT_EQ(command_line.error, QString());
        EXPECT_EQ(command_line.config_file, c.config_file);
        EXPECT_EQ(command_line.simulate, c.simulate);
        EXPECT_EQ(command_line.log.on, c.log);
        EXPECT_EQ(command_line.log.level, c.level);
        EXPECT_EQ(command_line.script_memory, c.script_memory);
    }
}

// Refused lines come back with the reason, for the program to end with its usage status.
TEST(CommandLine, WrongLinesComeBackWithTheReason)
{
    struct Case {
        QStringList arguments;
        QString error;
    };
    const Case cases[] = {
        {{"korvan", "--frobnicate"}, "Unknown option 'frobnicate'."},
        {{"korvan", "-V"}, "Unknown option 'V'."},
        {{"korvan", "--config"}, "Missing value after '--config'."},
        {{"korvan", "--simulate=yes"}, "Unexpected value after '--simulate'."},
        {{"korvan", "--log-level", "loud"},
         "--log-level takes error, warning, info or debug, not \"loud\""},
        {{"korvan", "--script-memory", "1.5G"},
         "--script-memory takes a number of bytes, or of KiB, MiB or GiB with K, M or G after it, "
         "not \"1.5G\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        EXPECT_EQ(parse_command_line(c.arguments).error, c.error);
    }
}

TEST(CommandLine, WindowTitleNamesTheConfigurationInUse)
{
    korvan::controller::ConfigLookup lookup;
    lookup.tried = {"../config/Stand.xml", "/usr/share/korvan/Stand.xml"};
    EXPECT_EQ(window_title("Korvan", lookup), "Korvan");
    lookup.chosen = "/usr/share/korvan/Stand.xml";
    EXPECT_EQ(window_title("Korvan", lookup),
              QStringLiteral("Korvan \u2014 /usr/share/korvan/Stand.xml"));
}

#include "shell/CommandLine.hpp"

#include <gtest/gtest.h>

#include <optional>

TEST(CommandLine, OptionsAndTheirDefaults)
{
    struct Case {
        QStringList arguments;
        std::optional<QString> config_file; // unset: looked for
        bool simulate;
        bool log;
    };
    const Case cases[] = {
        {{"korvan"}, std::nullopt, false, false},
        {{"korvan", "--simulate"}, std::nullopt, true, false},
        {{"korvan", "--config", "/etc/korvan/bench.xml", "--log"},
         "/etc/korvan/bench.xml",
         false,
         true},
        {{"korvan", "--config=lab.xml", "--simulate", "--log"}, "lab.xml", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLine command_line = parse_command_line(c.arguments);
        EXPECT_EQ(command_line.config_file, c.config_file);
        EXPECT_EQ(command_line.simulate, c.simulate);
        EXPECT_EQ(command_line.log, c.log);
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

TEST(CommandLineDeathTest, UnknownOptionEndsTheProgramWithAnError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(parse_command_line({"korvan", "--frobnicate"}), ::testing::ExitedWithCode(1),
                "frobnicate");
}

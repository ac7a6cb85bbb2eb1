#include "shell/CommandLine.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>

TEST(CommandLine, OptionsAndTheirDefaults)
{
    struct Case {
        QStringList arguments;
        std::optional<QString> config_file; // unset: looked for
        bool simulate;
        bool log;
        std::optional<std::size_t> script_memory; // unset: the settings say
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
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const CommandLine command_line = parse_command_line(c.arguments);
        EXPECT_EQ(command_line.config_file, c.config_file);
        EXPECT_EQ(command_line.simulate, c.simulate);
        EXPECT_EQ(command_line.log, c.log);
        EXPECT_EQ(command_line.script_memory, c.script_memory);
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

TEST(CommandLineDeathTest, AScriptMemoryThatIsNoSizeEndsTheProgramWithAnError)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(parse_command_line({"korvan", "--script-memory", "1.5G"}),
                ::testing::ExitedWithCode(1),
                "--script-memory takes a number of bytes, or of KiB, MiB or GiB with K, M or G "
                "after it, not \"1.5G\"");
}

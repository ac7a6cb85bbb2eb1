#include "ModalBoxes.hpp"
#include "support/Replaced.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"

#include "setup/ConfigLookup.hpp"
#include "shell/CommandLine.hpp"
#include "shell/MainWindow.hpp"

#include <korvan/Stand.hpp>
#include <korvan/sim/SimulatedBench.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using korvan::controller::ConfigLookup;
using korvan::controller::find_configuration;
using korvan::controller::looked_up_configuration;

namespace {

const std::string SHIPPED_CONFIG = std::string(KORVAN_CONFIG_DIR) + "/Stand.xml";

} // namespace

// Each place with a file or not, run from {root}/work, so that ../config is {root}/config.
TEST(ConfigLookup, FirstPlaceHoldingAFileWins)
{
    // A place by name: where the test puts its file, and how the lookup names it.
    const std::map<std::string, std::pair<std::string, std::string>> places{
        {"checkout", {"{root}/config/Stand.xml", "../config/Stand.xml"}},
        {"xdg", {"{root}/xdg/korvan/Stand.xml", "{root}/xdg/korvan/Stand.xml"}},
        {"home", {"{root}/home/.config/korvan/Stand.xml", "{root}/home/.config/korvan/Stand.xml"}},
        {"relative xdg", {"{root}/work/rel/korvan/Stand.xml", "rel/korvan/Stand.xml"}},
        {"installed", {"{root}/share/korvan/Stand.xml", "{root}/share/korvan/Stand.xml"}},
    };
    struct Case {
        const char* what;
        std::vector<std::string> files;
        std::vector<std::string> folders; // a folder where the file would be
        std::optional<std::string> xdg;   // XDG_CONFIG_HOME; unset when nullopt
        bool home;                        // HOME is {root}/home, or unset
        std::optional<std::string> given;
        std::string chosen; // a place, the given file, or "" for none
        std::vector<std::string> tried;
    };
    const Case cases[] = {
        {"everything there",
         {"checkout", "xdg", "installed"},
         {},
         "{root}/xdg",
         true,
         {},
         "checkout",
         {"checkout"}},
        {"the user's over the installed",
         {"xdg", "installed"},
         {},
         "{root}/xdg",
         true,
         {},
         "xdg",
         {"checkout", "xdg"}},
        {"only the installed",
         {"installed"},
         {},
         "{root}/xdg",
         true,
         {},
         "installed",
         {"checkout", "xdg", "installed"}},
        {"nothing anywhere",
         {"home"},
         {},
         "{root}/xdg",
         true,
         {},
         "",
         {"checkout", "xdg", "installed"}},
        {"XDG_CONFIG_HOME unset",
         {"home", "installed"},
         {},
         std::nullopt,
         true,
         {},
         "home",
         {"checkout", "home"}},
        {"XDG_CONFIG_HOME empty",
         {"home", "installed"},
         {},
         "",
         true,
         {},
         "home",
         {"checkout", "home"}},
        {"XDG_CONFIG_HOME relative",
         {"relative xdg", "home"},
         {},
         "rel",
         true,
         {},
         "home",
         {"checkout", "home"}},
        {"no HOME either",
         {"installed"},
         {},
         std::nullopt,
         false,
         {},
         "installed",
         {"checkout", "installed"}},
        {"a folder is no file",
         {"installed"},
         {"checkout", "xdg"},
         "{root}/xdg",
         true,
         {},
         "installed",
         {"checkout", "xdg", "installed"}},
        {"--config that exists",
         {"checkout", "xdg"},
         {},
         "{root}/xdg",
         true,
         "{root}/lab.xml",
         "{root}/lab.xml",
         {"{root}/lab.xml"}},
        {"--config is used even when missing",
         {"checkout", "xdg", "installed"},
         {},
         "{root}/xdg",
         true,
         "{root}/missing.xml",
         "{root}/missing.xml",
         {"{root}/missing.xml"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string root = folder.path("");
        const auto at_root = [&](const std::string& text) {
            return replaced(text, "{root}/", root);
        };
        const auto named = [&](const std::string& place) {
            const auto found = places.find(place);
            return at_root(found == places.end() ? place : found->second.second);
        };

        std::filesystem::create_directories(at_root("{root}/work"));
        folder.write("lab.xml", "<stand/>");
        for (const std::string& place : c.files) {
            const std::filesystem::path file = at_root(places.at(place).first);
            std::filesystem::create_directories(file.parent_path());
            folder.write(std::filesystem::relative(file, root).string(), "<stand/>");
        }
        for (const std::string& place : c.folders)
            std::filesystem::create_directories(at_root(places.at(place).first));

        std::map<std::string, std::string> variables;
        if (c.xdg)
            variables["XDG_CONFIG_HOME"] = at_root(*c.xdg);
        if (c.home)
            variables["HOME"] = at_root("{root}/home");
        const korvan::controller::Environment environment =
            [&](const std::string& name) -> std::optional<std::string> {
            const auto found = variables.find(name);
            if (found == variables.end())
                return std::nullopt;
            return found->second;
        };
        std::optional<std::string> given;
        if (c.given)
            given = at_root(*c.given);

        const ScopedWorkingFolder working(at_root("{root}/work"));
        const ConfigLookup lookup = find_configuration(given, environment, named("installed"),
                                                       korvan::controller::is_configuration_file);
        EXPECT_EQ(lookup.chosen, c.chosen.empty() ? "" : named(c.chosen));
        EXPECT_EQ(lookup.found(), !c.chosen.empty());
        std::vector<std::string> tried;
        for (const std::string& place : c.tried)
            tried.push_back(named(place));
        EXPECT_EQ(lookup.tried, tried);
    }
}

// korvan started from the desktop: its working folder has no ../config, and the user's
// configuration is in $XDG_CONFIG_HOME. Goes through what main.cpp calls, on this process.
TEST(ConfigLookup, UserConfigurationConfiguresTheBenchFromAnyWorkingFolder)
{
    TempFolder folder;
    std::filesystem::create_directories(folder.path("work"));
    std::filesystem::create_directories(folder.path("xdg/korvan"));
    std::filesystem::copy_file(SHIPPED_CONFIG, folder.path("xdg/korvan/Stand.xml"));
    const ScopedVariable xdg("XDG_CONFIG_HOME", folder.path("xdg"));
    const ScopedWorkingFolder working(folder.path("work"));

    const ConfigLookup lookup = find_configuration(std::nullopt);
    const std::string user_config = folder.path("xdg/korvan/Stand.xml");
    EXPECT_EQ(lookup.chosen, user_config);
    EXPECT_EQ(window_title("Korvan", lookup),
              QString::fromStdString("Korvan \u2014 " + user_config));

    korvan::Stand& stand = *korvan::Stand::instance();
    EXPECT_EQ(
        looked_up_configuration(lookup, std::make_shared<korvan::sim::SimulatedBench>())(stand),
        chip_tools::errcode::success);
    EXPECT_EQ(stand.configuration_problem(), "");
}

// Found nowhere: the start-up box names every place tried, and the program still ends with 1.
// The places are fixed: the death test runs this body again in a child process.
TEST(ConfigLookupDeathTest, NothingFoundNamesThePlacesTriedInTheCriticalErrorBox)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const ConfigLookup lookup = find_configuration(
        std::nullopt,
        [](const std::string& name) -> std::optional<std::string> {
            if (name == "XDG_CONFIG_HOME")
                return "/nonexistent/xdg";
            return std::nullopt;
        },
        "/nonexistent/share/korvan/Stand.xml", [](const std::string&) { return false; });
    ASSERT_FALSE(lookup.found());

    EXPECT_EXIT(
        {
            ModalBoxes boxes(true);
            MainWindow window;
            window.set_configuration(looked_up_configuration(lookup, nullptr));
            QObject::connect(qApp, &QApplication::aboutToQuit, [] { std::_Exit(3); });
            window.show();
            std::_Exit(2); // not reached: the failed configuration ends the process
        },
        ::testing::ExitedWithCode(1),
        "Critical error: failed open file\nstand: no configuration file found; tried "
        "\\.\\./config/Stand\\.xml, /nonexistent/xdg/korvan/Stand\\.xml, "
        "/nonexistent/share/korvan/Stand\\.xml");
}

#include "FakeOwners.hpp"
#include "ModalBoxes.hpp"
#include "ScriptRuns.hpp"
#include "support/PlacedFile.hpp"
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
using korvan::controller::FileOwners;
using korvan::controller::find_configuration;
using korvan::controller::looked_up_configuration;

namespace {

const std::string SHIPPED_CONFIG = std::string(KORVAN_CONFIG_DIR) + "/Stand.xml";

// Every file the user's own, as it would be whatever the umask of whoever runs the tests.
FileOwners trusting()
{
    return {[](const std::string&) {
                return FileOwners::Status{FakeOwners::USER, 0644};
            },
            [](const std::string&) { return std::optional<unsigned>(FakeOwners::USER); },
            [] { return FakeOwners::USER; }};
}

// The environment of a user whose XDG_CONFIG_HOME is folder, and nothing else.
korvan::controller::Environment xdg_at(const std::string& folder)
{
    return [folder](const std::string& name) -> std::optional<std::string> {
        if (name == "XDG_CONFIG_HOME")
            return folder;
        return std::nullopt;
    };
}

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
        const ConfigLookup lookup =
            find_configuration(given, environment, named("installed"),
                               korvan::controller::is_configuration_file, trusting());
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
        "/nonexistent/share/korvan/Stand.xml", [](const std::string&) { return false; },
        trusting());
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

// Files found in places others could have written to are passed over, the lookup going on to
// the next place; a file given on the command line is the user's choice, used with a warning.
// Real files and modes, owners through the seam. Run from {root}/work.
TEST(ConfigLookup, UntrustedFilesArePassedOverAndGivenOnesComeWithAWarning)
{
    struct Case {
        const char* what;
        unsigned checkout_mode; // 0: no file in ../config
        unsigned checkout_folder_owner;
        unsigned user_owner; // of the user's own file, {root}/xdg/korvan/Stand.xml
        bool installed;
        std::optional<std::string> given; // with the mode it has
        unsigned given_mode;
        std::string chosen;
        std::vector<std::string> warnings;
        std::string problem; // of the configuration, when nothing is found
    };
    constexpr unsigned USER = FakeOwners::USER;
    constexpr unsigned OTHER = FakeOwners::OTHER;
    const Case cases[] = {
        {"world-writable checkout file: the user's own is used",
         0666,
         USER,
         USER,
         true,
         {},
         0,
         "{root}/xdg/korvan/Stand.xml",
         {"not using {root}/config/Stand.xml: it is writable by other users (mode 0666)"},
         ""},
        {"checkout folder of another user: the installed one is used",
         0644,
         OTHER,
         OTHER,
         true,
         {},
         0,
         "{root}/share/korvan/Stand.xml",
         {"not using {root}/config/Stand.xml: its folder {root}/config is owned by user 1234, "
          "not by you or root",
          "not using {root}/xdg/korvan/Stand.xml: it is owned by user 1234, not by you or root"},
         ""},
        {"nothing usable: the failure says why each file found was refused",
         0664,
         USER,
         OTHER,
         false,
         {},
         0,
         "",
         {},
         "stand: no configuration file found; tried ../config/Stand.xml (not used: it is "
         "writable by its group (mode 0664)), {root}/xdg/korvan/Stand.xml (not used: it is owned "
         "by user 1234, not by you or root), {root}/share/korvan/Stand.xml"},
        {"--config world-writable: used with a warning",
         0644,
         USER,
         USER,
         true,
         "{root}/lab.xml",
         0666,
         "{root}/lab.xml",
         {"using {root}/lab.xml, although it is writable by other users (mode 0666)"},
         ""},
        {"--config of the user's: used without one",
         0666,
         USER,
         USER,
         true,
         "{root}/lab.xml",
         0644,
         "{root}/lab.xml",
         {},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempFolder folder;
        const std::string root = folder.path("");
        const auto at_root = [&](const std::string& text) {
            return replaced(text, "{root}/", root);
        };
        FakeOwners owners;
        const auto place = [&](const std::string& file, unsigned mode, unsigned owner) {
            place_file(SHIPPED_CONFIG, file, mode);
            owners.own(file, owner);
        };
        std::filesystem::create_directories(at_root("{root}/work"));
        if (c.checkout_mode != 0)
            place(at_root("{root}/config/Stand.xml"), c.checkout_mode, USER);
        owners.own(at_root("{root}/config"), c.checkout_folder_owner);
        place(at_root("{root}/xdg/korvan/Stand.xml"), 0644, c.user_owner);
        if (c.installed)
            place(at_root("{root}/share/korvan/Stand.xml"), 0644, USER);
        std::optional<std::string> given;
        if (c.given) {
            given = at_root(*c.given);
            place(*given, c.given_mode, USER);
        }

        const ScopedWorkingFolder working(at_root("{root}/work"));
        const ConfigLookup lookup = find_configuration(
            given, xdg_at(root + "xdg"), at_root("{root}/share/korvan/Stand.xml"),
            korvan::controller::is_configuration_file, owners.seam());
        EXPECT_EQ(lookup.chosen, at_root(c.chosen));
        std::vector<std::string> warnings;
        for (const std::string& warning : c.warnings)
            warnings.push_back(at_root(warning));
        EXPECT_EQ(lookup.warnings, warnings);

        // Configuring tells the same warnings, or fails naming the refused files.
        std::vector<std::string> told;
        korvan::Stand& stand = *korvan::Stand::instance();
        const chip_tools::errcode::errcode_t code = looked_up_configuration(
            lookup, std::make_shared<korvan::sim::SimulatedBench>(), {},
            [&told](const std::string& text) { told.push_back(text); }, owners.seam())(stand);
        EXPECT_EQ(told, warnings);
        EXPECT_EQ(code, lookup.found() ? chip_tools::errcode::success
                                       : chip_tools::errcode::failed_open_file);
        EXPECT_EQ(stand.configuration_problem(), at_root(c.problem));
    }
}

// korvan shows the file passed over in a warning box as it starts, then goes on with the one
// it found.
TEST(ConfigLookup, WindowShowsTheFilePassedOver)
{
    TempFolder folder;
    const std::string root = folder.path("");
    std::filesystem::create_directories(folder.path("work"));
    place_file(SHIPPED_CONFIG, folder.path("config/Stand.xml"));
    place_file(SHIPPED_CONFIG, folder.path("xdg/korvan/Stand.xml"));
    FakeOwners owners;
    owners.own(folder.path("config/Stand.xml"), FakeOwners::OTHER);
    const ScopedWorkingFolder working(folder.path("work"));
    const ConfigLookup lookup =
        find_configuration(std::nullopt, xdg_at(root + "xdg"), "",
                           korvan::controller::is_configuration_file, owners.seam());
    ASSERT_EQ(lookup.chosen, folder.path("xdg/korvan/Stand.xml"));

    auto lab = std::make_shared<korvan::sim::SimulatedBench>();
    ModalBoxes boxes;
    const CleanScriptSettings scripts_settings;
    {
        MainWindow window;
        window.set_configuration(
            looked_up_configuration(lookup, lab, {}, window.warning_sink(), owners.seam()));
        window.show();
        window.wait_for_connect();
        ASSERT_EQ(boxes.seen().size(), 1u);
        EXPECT_EQ(boxes.seen()[0].title, "Configuration");
        EXPECT_EQ(boxes.seen()[0].text.toStdString(),
                  "not using " + folder.path("config/Stand.xml") +
                      ": it is owned by user 1234, not by you or root");
        EXPECT_TRUE(lab->board()->firmware_running());
    }
    korvan::Stand::instance()->disconnect();
}

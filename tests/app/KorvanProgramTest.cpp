#include "shell/AppInfo.hpp"
#include "support/ChildProcess.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"

#include <gmock/gmock.h>

#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>

using ::testing::EndsWith;
using ::testing::HasSubstr;

namespace {

const std::string SHIPPED_CONFIG = std::string(KORVAN_CONFIG_DIR) + "/Stand.xml";

// The window program as a desktop stops it: a signal that asks it to end closes the window as
// the user would, so the tabs save their settings, and it ends with 0, not killed.
TEST(KorvanProgram, StopSignalsCloseTheWindowAsTheUserWould)
{
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        TempFolder folder;
        const ScopedVariable settings_home("XDG_CONFIG_HOME", folder.path("xdg"));
        const ScopedVariable platform("QT_QPA_PLATFORM", std::string("offscreen"));
        ChildProcess child({KORVAN_PROGRAM, "--simulate", "--config", SHIPPED_CONFIG, "--log"});
        // From here on the window gets its tabs, whose settings closing saves.
        ASSERT_TRUE(child.wait_for_error(":MESSAGE:stand:Connected successfully"));
        child.send(signal);
        const ChildProcess::Result result = child.finish();
        ASSERT_TRUE(result.ended) << "the signal did not end korvan";
        EXPECT_EQ(result.status, 0) << result.err;
        const std::string settings =
            folder.path("xdg/" + app_info::organization_name.toStdString() + "/" +
                        app_info::application_name.toStdString() + ".conf");
        EXPECT_THAT(TempFolder::read(settings), HasSubstr("[ControlForm]"));
    }
}

// A configuration that others can write to opens a warning over the window once it shows; a
// stop signal then still ends the program (the box opened before the event loop took the quit
// for its own loop, and the program ran on).
TEST(KorvanProgram, StopSignalEndsItWithTheConfigurationWarningOpen)
{
    TempFolder folder;
    const ScopedVariable settings_home("XDG_CONFIG_HOME", folder.path("xdg"));
    const ScopedVariable platform("QT_QPA_PLATFORM", std::string("offscreen"));
    const std::string exposed = folder.path("Stand.xml");
    std::filesystem::copy_file(SHIPPED_CONFIG, exposed);
    std::filesystem::permissions(exposed, std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::add);
    ChildProcess child({KORVAN_PROGRAM, "--simulate", "--config", exposed, "--log"});
    ASSERT_TRUE(child.wait_for_error(":MESSAGE:stand:Connected successfully"));
    child.send(SIGTERM);
    const ChildProcess::Result result = child.finish();
    ASSERT_TRUE(result.ended) << "the signal did not end korvan";
    EXPECT_EQ(result.status, 0) << result.err;
}

// A store that is a named pipe, which reading would wait on before the window shows, or that
// holds random bytes, which would read as keys: the window moves it aside, starts from the
// defaults and saves a new store at the close.
TEST(KorvanProgram, AStoreThatIsAPipeOrNoiseIsSetAsideAndTheWindowStarts)
{
    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "a named pipe" : "random bytes");
        TempFolder folder;
        const ScopedVariable settings_home("XDG_CONFIG_HOME", folder.path("xdg"));
        const ScopedVariable platform("QT_QPA_PLATFORM", std::string("offscreen"));
        const std::string store_folder =
            folder.path("xdg/" + app_info::organization_name.toStdString());
        const std::string store_name = "xdg/" + app_info::organization_name.toStdString() + "/" +
                                       app_info::application_name.toStdString() + ".conf";
        const std::string store = folder.path(store_name);
        std::filesystem::create_directories(store_folder);
        std::mt19937 generator(1);
        std::string noise(512, '\0');
        for (char& byte : noise)
            byte = static_cast<char>(generator());
        if (pipe)
            ASSERT_EQ(::mkfifo(store.c_str(), 0600), 0);
        else
            folder.write(store_name, noise);

        ChildProcess child({KORVAN_PROGRAM, "--simulate", "--config", SHIPPED_CONFIG, "--log"});
        ASSERT_TRUE(child.wait_for_error(":MESSAGE:stand:Connected successfully"))
            << child.finish().err;
        child.send(SIGTERM);
        const ChildProcess::Result result = child.finish();
        ASSERT_TRUE(result.ended) << "the signal did not end korvan";
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_THAT(TempFolder::read(store), HasSubstr("[ControlForm]"));
        std::vector<std::filesystem::path> aside;
        for (const auto& entry : std::filesystem::directory_iterator(store_folder))
            if (entry.path().string().rfind(store + ".bad-", 0) == 0)
                aside.push_back(entry.path());
        ASSERT_EQ(aside.size(), 1u);
        if (pipe)
            EXPECT_TRUE(std::filesystem::is_fifo(aside[0]));
        else
            EXPECT_EQ(TempFolder::read(aside[0].string()), noise);
    }
}

// --log-level alone turns the log on, as --log does.
TEST(KorvanProgram, SimulateLogNamesWhereTheInstrumentsListen)
{
    TempFolder folder;
    const ScopedVariable settings_home("XDG_CONFIG_HOME", folder.path("xdg"));
    const ScopedVariable platform("QT_QPA_PLATFORM", std::string("offscreen"));
    ChildProcess child(
        {KORVAN_PROGRAM, "--simulate", "--config", SHIPPED_CONFIG, "--log-level", "debug"});
    ASSERT_TRUE(child.wait_for_error(":MESSAGE:stand:Connected successfully"));
    child.send(SIGTERM);
    const ChildProcess::Result result = child.finish();
    EXPECT_THAT(result.err, ::testing::ContainsRegex(
                                ":MESSAGE:simulated generator 127\\.0\\.0\\.1:[1-9][0-9]*\n"));
    EXPECT_THAT(result.err, ::testing::ContainsRegex(
                                ":MESSAGE:simulated multimeter 127\\.0\\.0\\.1:[1-9][0-9]*\n"));
}

// --help and --version need no display: without one, and without a platform named, they answer
// and end with 0 (the GUI aborted before, status 134).
TEST(KorvanProgram, HelpAndVersionWithoutADisplay)
{
    const ScopedVariable platform("QT_QPA_PLATFORM", std::nullopt);
    const ScopedVariable display("DISPLAY", std::nullopt);
    const ScopedVariable wayland("WAYLAND_DISPLAY", std::nullopt);
    const ChildProcess::Result help = ChildProcess({KORVAN_PROGRAM, "--help"}).finish();
    EXPECT_EQ(help.status, 0) << help.err;
    EXPECT_THAT(help.out, HasSubstr("--simulate"));
    EXPECT_THAT(help.out, HasSubstr("--script-memory"));
    EXPECT_THAT(help.out, HasSubstr("--log-level <level>"));
    EXPECT_THAT(help.out, HasSubstr("64 the command line was wrong"));
    const ChildProcess::Result version = ChildProcess({KORVAN_PROGRAM, "--version"}).finish();
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_THAT(version.out, HasSubstr(KORVAN_VERSION));
    // Refused, not answered, and still without a display.
    const ChildProcess::Result refused =
        ChildProcess({KORVAN_PROGRAM, "--frobnicate", "--help"}).finish();
    EXPECT_EQ(refused.status, 64);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "korvan: Unknown option 'frobnicate'.\n");
}

// A wrong command line ends the program with 64 and the reason, opening no window.
TEST(KorvanProgram, WrongCommandLinesEndWithTheUsageStatus)
{
    TempFolder folder;
    const ScopedVariable settings_home("XDG_CONFIG_HOME", folder.path("xdg"));
    const ScopedVariable platform("QT_QPA_PLATFORM", std::string("offscreen"));
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const Case cases[] = {
        {{"-V"}, "korvan: Unknown option 'V'.\n"},
        {{"--simulate", "--config"}, "korvan: Missing value after '--config'.\n"},
        {{"--simulate", "--log-level=loud"},
         "korvan: --log-level takes error, warning, info or debug, not \"loud\"\n"},
        {{"--simulate", "--script-memory", "1.5G"},
         "korvan: --script-memory takes a number of bytes, or of KiB, MiB or GiB with K, M or G "
         "after it, not \"1.5G\"\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        std::vector<std::string> command{KORVAN_PROGRAM};
        command.insert(command.end(), c.arguments.begin(), c.arguments.end());
        const ChildProcess::Result result = ChildProcess(command).finish();
        ASSERT_TRUE(result.ended);
        EXPECT_EQ(result.status, 64);
        EXPECT_EQ(result.out, "");
        // After what Qt may say of its platform on starting.
        EXPECT_THAT(result.err, EndsWith(c.err));
    }
}

} // namespace

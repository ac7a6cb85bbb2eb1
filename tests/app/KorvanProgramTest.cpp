#include "shell/AppInfo.hpp"
#include "support/ChildProcess.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"

#include <gmock/gmock.h>

#include <csignal>
#include <cstring>
#include <string>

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

TEST(KorvanProgram, SimulateLogNamesWhereTheInstrumentsListen)
{
    TempFolder folder;
    const ScopedVariable settings_home("XDG_CONFIG_HOME", folder.path("xdg"));
    const ScopedVariable platform("QT_QPA_PLATFORM", std::string("offscreen"));
    ChildProcess child({KORVAN_PROGRAM, "--simulate", "--config", SHIPPED_CONFIG, "--log"});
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
    const ChildProcess::Result version = ChildProcess({KORVAN_PROGRAM, "--version"}).finish();
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_THAT(version.out, HasSubstr(KORVAN_VERSION));
}

} // namespace

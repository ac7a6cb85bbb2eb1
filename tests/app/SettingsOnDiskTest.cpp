#include "shell/AppInfo.hpp"
#include "support/ChildProcess.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"

#include <gmock/gmock.h>

#include <csignal>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

using ::testing::HasSubstr;

namespace {

const std::string SHIPPED_CONFIG = std::string(KORVAN_CONFIG_DIR) + "/Stand.xml";

// The window in a child process with a settings store of its own, which holds before_start
// when that is given; the child presses "Set" with CNT = 9, its files bounded as
// file_size_limit says (see window_child/main.cpp).
class WindowChild {
public:
    explicit WindowChild(const std::optional<std::string>& before_start = std::nullopt,
                         const std::string& file_size_limit = "")
    {
        if (before_start) {
            std::filesystem::create_directories(std::filesystem::path(store()).parent_path());
            folder.write(store_name(), *before_start);
        }
        std::vector<std::string> arguments{KORVAN_WINDOW_CHILD, SHIPPED_CONFIG, "9"};
        if (!file_size_limit.empty())
            arguments.push_back(file_size_limit);
        process.emplace(arguments);
    }

    std::string store() const { return folder.path(store_name()); }

    TempFolder folder;
    const ScopedVariable settings_home{"XDG_CONFIG_HOME", folder.path("xdg")};
    const ScopedVariable platform{"QT_QPA_PLATFORM", std::string("offscreen")};
    std::optional<ChildProcess> process;

private:
    static std::string store_name()
    {
        return "xdg/" + app_info::organization_name.toStdString() + "/" +
               app_info::application_name.toStdString() + ".conf";
    }
};

// A kill gives the window no chance to save: what "Set" saved is all there is.
TEST(SettingsOnDisk, ASetSurvivesAKillOfTheWindow)
{
    WindowChild child;
    ASSERT_TRUE(child.process->wait_for_line("set")) << child.process->finish().err;
    child.process->send(SIGKILL);
    const ChildProcess::Result result = child.process->finish();
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.status, 128 + SIGKILL);
    EXPECT_THAT(TempFolder::read(child.store()), HasSubstr("\nctr2_CNT=9\n"));
}

// No file of the child may grow past 400 bytes, more than its lock file and less than the
// store "Set" saves: the kernel kills it with SIGXFSZ partway through that write. The store
// is still the old one, whole, not half of the new one.
TEST(SettingsOnDisk, AKillMidWriteLeavesTheOldStoreWhole)
{
    const std::string old = "[ControlForm]\nctr2_CNT=5\nfref=100\nn=80\nr=4\n\n[Notes]\nkept=yes\n";
    WindowChild child(old, "400");
    const ChildProcess::Result result = child.process->finish();
    ASSERT_TRUE(result.ended);
    EXPECT_EQ(result.status, 128 + SIGXFSZ) << result.err;
    EXPECT_EQ(TempFolder::read(child.store()), old);
}

} // namespace

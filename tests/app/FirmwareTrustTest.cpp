#include "FakeOwners.hpp"
#include "ModalBoxes.hpp"
#include "ScriptRuns.hpp"
#include "support/PlacedFile.hpp"
#include "support/Replaced.hpp"
#include "support/ScopedEnvironment.hpp"
#include "support/TempFolder.hpp"

#include "setup/ConfigLookup.hpp"
#include "shell/MainWindow.hpp"

#include <korvan/Stand.hpp>
#include <korvan/sim/SimulatedBench.hpp>
#include <korvan/sim/SimulatedBoard.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using chip_tools::errcode::errcode_t;
using korvan::controller::ConfigLookup;
using korvan::controller::find_configuration;
using korvan::controller::looked_up_configuration;

namespace fs = std::filesystem;

namespace {

const std::string SHIPPED_CONFIG = std::string(KORVAN_CONFIG_DIR) + "/Stand.xml";

// The simulated board is back within 5 ms, not the real one's 3 s.
void shorter_pause(boost::property_tree::ptree& tree)
{
    tree.put("stand.EvalBoard.fx2.<xmlattr>.RenumerationDelay", 50);
}

// A bench checkout in a temporary folder: {root}/config/Stand.xml, the shipped configuration,
// with its firmware fx2.hex beside it, and {root}/work the working folder while it lives.
class Checkout {
public:
    Checkout()
    {
        fs::create_directories(folder_.path("work"));
        place_file(SHIPPED_CONFIG, config());
        place_file(korvan::sim::firmware_path(), firmware());
        working_.emplace(folder_.path("work"));
    }

    std::string root() const { return folder_.path(""); }
    std::string config() const { return folder_.path("config/Stand.xml"); }
    std::string firmware() const { return folder_.path("config/fx2.hex"); }

    // The configuration as korvan finds it from the working folder, or as given.
    ConfigLookup lookup(bool given, const korvan::controller::FileOwners& owners) const
    {
        return find_configuration(
            given ? std::optional<std::string>(config()) : std::nullopt,
            [](const std::string&) { return std::nullopt; }, "",
            korvan::controller::is_configuration_file, owners);
    }

private:
    TempFolder folder_;
    std::optional<ScopedWorkingFolder> working_;
};

} // namespace

// The firmware file a configuration leads to is judged as the configuration was before the
// board is opened: refused, for one found, when it cannot be trusted, and nothing reaches the
// board; used, for one given, with a warning once.
TEST(FirmwareTrust, FirmwareIsJudgedBeforeTheBoardIsOpened)
{
    struct Case {
        const char* what;
        bool given;
        unsigned mode;
        unsigned owner;
        bool planted_in_work; // a world-writable fx2.hex in the working folder, found first
        errcode_t expected;
        std::string problem; // {root} for the checkout
        std::vector<std::string> warnings;
    };
    const Case cases[] = {
        {"found, own firmware",
         false,
         0644,
         FakeOwners::USER,
         false,
         chip_tools::errcode::success,
         "",
         {}},
        {"found, world-writable firmware",
         false,
         0666,
         FakeOwners::USER,
         false,
         chip_tools::errcode::failed_open_file,
         "stand.EvalBoard.fx2: not using the firmware file {root}config/fx2.hex: it is writable "
         "by other users (mode 0666)",
         {}},
        {"found, another user's firmware",
         false,
         0644,
         FakeOwners::OTHER,
         false,
         chip_tools::errcode::failed_open_file,
         "stand.EvalBoard.fx2: not using the firmware file {root}config/fx2.hex: it is owned by "
         "user 1234, not by you or root",
         {}},
        {"found, firmware planted in the working folder",
         false,
         0644,
         FakeOwners::USER,
         true,
         chip_tools::errcode::failed_open_file,
         "stand.EvalBoard.fx2: not using the firmware file {root}work/fx2.hex: it is writable by "
         "other users (mode 0666)",
         {}},
        {"given, world-writable firmware",
         true,
         0666,
         FakeOwners::USER,
         false,
         chip_tools::errcode::success,
         "",
         {"using the firmware file {root}config/fx2.hex, although it is writable by other users "
          "(mode 0666)"}},
        {"given, another user's firmware",
         true,
         0644,
         FakeOwners::OTHER,
         false,
         chip_tools::errcode::success,
         "",
         {}},
    };
    korvan::Stand& stand = *korvan::Stand::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Checkout checkout;
        fs::permissions(checkout.firmware(), static_cast<fs::perms>(c.mode));
        FakeOwners owners;
        owners.own(checkout.firmware(), c.owner);
        if (c.planted_in_work)
            place_file(korvan::sim::firmware_path(), checkout.root() + "work/fx2.hex", 0666);
        auto board = std::make_shared<korvan::sim::SimulatedBoard>();
        board->set_renumeration_delay(std::chrono::milliseconds(5));
        stand.board.set_usb_backend(board);
        std::vector<std::string> told;
        ASSERT_EQ(looked_up_configuration(
                      checkout.lookup(c.given, owners.seam()), nullptr, shorter_pause,
                      [&told](const std::string& text) { told.push_back(text); },
                      owners.seam())(stand),
                  chip_tools::errcode::success);

        // Again, as a window's "Connect" does: the same outcome, the warning said once.
        for (int connect = 0; connect < 2; ++connect) {
            EXPECT_EQ(stand.connect(), c.expected);
            EXPECT_EQ(stand.connect_problem(), replaced(c.problem, "{root}", checkout.root()));
            EXPECT_EQ(board->journal().empty(), c.expected != chip_tools::errcode::success);
            EXPECT_EQ(board->firmware_running(), c.expected == chip_tools::errcode::success);
            std::vector<std::string> warnings;
            for (const std::string& warning : c.warnings)
                warnings.push_back(replaced(warning, "{root}", checkout.root()));
            EXPECT_EQ(told, warnings);
            stand.disconnect();
        }
    }
}

// korvan shows a refused firmware file in its connect failure, and a given configuration's
// firmware that others can write to in a warning box, which comes from the connect's worker.
TEST(FirmwareTrust, WindowShowsTheFirmwareRefusedOrWarnedAbout)
{
    struct Case {
        const char* what;
        bool given;
        unsigned firmware_owner;
        unsigned firmware_mode;
        ModalBoxes::Box box; // {root} for the checkout
        bool connected;
    };
    const Case cases[] = {
        {"found, another user's firmware",
         false,
         FakeOwners::OTHER,
         0644,
         {"Critical error", "failed open file\nstand.EvalBoard.fx2: not using the firmware file "
                            "{root}config/fx2.hex: it is owned by user 1234, not by you or root"},
         false},
        {"given, world-writable firmware",
         true,
         FakeOwners::USER,
         0666,
         {"Configuration", "using the firmware file {root}config/fx2.hex, although it is "
                           "writable by other users (mode 0666)"},
         true},
    };
    korvan::Stand& stand = *korvan::Stand::instance();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Checkout checkout;
        fs::permissions(checkout.firmware(), static_cast<fs::perms>(c.firmware_mode));
        FakeOwners owners;
        owners.own(checkout.firmware(), c.firmware_owner);
        auto board = std::make_shared<korvan::sim::SimulatedBoard>();
        board->set_renumeration_delay(std::chrono::milliseconds(5));
        stand.board.set_usb_backend(board);
        ModalBoxes boxes;
        const CleanScriptSettings scripts_settings;
        {
            MainWindow window;
            window.set_configuration(
                looked_up_configuration(checkout.lookup(c.given, owners.seam()), nullptr,
                                        shorter_pause, window.warning_sink(), owners.seam()));
            window.show();
            window.wait_for_connect();
            ASSERT_EQ(boxes.seen().size(), 1u);
            EXPECT_EQ(boxes.seen()[0].title, c.box.title);
            // The connect failure goes on with what to check.
            const QString text = QString::fromStdString(
                replaced(c.box.text.toStdString(), "{root}", checkout.root()));
            EXPECT_TRUE(boxes.seen()[0].text.startsWith(text))
                << boxes.seen()[0].text.toStdString();
            EXPECT_EQ(board->firmware_running(), c.connected);
            EXPECT_EQ(board->journal().empty(), !c.connected);
        }
        stand.disconnect();
    }
}

// On the simulated lab the board takes the simulator's own image, whoever owns it: it reaches
// no hardware. The configuration found is judged as ever.
TEST(FirmwareTrust, SimulatedLabsOwnImageIsNotJudged)
{
    const Checkout checkout;
    FakeOwners owners;
    owners.own(korvan::sim::firmware_path(), FakeOwners::OTHER);
    auto lab = std::make_shared<korvan::sim::SimulatedBench>();
    korvan::Stand& stand = *korvan::Stand::instance();
    ASSERT_EQ(looked_up_configuration(checkout.lookup(false, owners.seam()), lab, {}, {},
                                      owners.seam())(stand),
              chip_tools::errcode::success);
    EXPECT_EQ(stand.connect(), chip_tools::errcode::success) << stand.connect_problem();
    EXPECT_TRUE(lab->board()->firmware_running());
    stand.disconnect();
}

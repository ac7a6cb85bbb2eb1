#include "ModalBoxes.hpp"
#include "ScriptRuns.hpp"
#include "SoundPlan.hpp"
#include "support/ScpiClient.hpp"
#include "support/TempFolder.hpp"
#include "support/WaitUntil.hpp"

#include "common/SettingsStore.hpp"
#include "registers/SpiLogPane.hpp"
#include "scripts/ScriptWidget.hpp"
#include "setup/BenchConfigurations.hpp"
#include "shell/MainController.hpp"
#include "shell/MainWindow.hpp"
#include "widgets/QRegisterField.hpp"

#include <korvan/Stand.hpp>
#include <korvan/sim/SimulatedBench.hpp>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStatusBar>
#include <QStringList>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTest>
#include <QTextEdit>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using korvan::gui::SettingsStore;
using korvan::sim::SimulatedBench;
using korvan::sim::UsbFault;
using korvan::sim::UsbStep;

namespace {

const std::string SHIPPED_CONFIG = std::string(KORVAN_CONFIG_DIR) + "/Stand.xml";

// A main window on a simulated lab; the bench singleton is disconnected afterwards so the next
// test starts from scratch.
struct WindowOnSimulatedBench : ::testing::Test {
    std::shared_ptr<SimulatedBench> lab = std::make_shared<SimulatedBench>();
    ModalBoxes boxes;
    // The Scripts tab opens no file another test left open.
    CleanScriptSettings scripts_settings;
    MainWindow window;
    int configurations = 0;

    WindowOnSimulatedBench()
    {
        const auto simulated = korvan::controller::simulated_configuration(SHIPPED_CONFIG, lab);
        window.set_configuration([this, simulated](korvan::Stand& stand) {
            ++configurations;
            return simulated(stand);
        });
    }

    ~WindowOnSimulatedBench() override { korvan::Stand::instance()->disconnect(); }

    QCheckBox* box(const char* name) { return window.findChild<QCheckBox*>(name); }

    // Shows the window and waits for the connect it starts in the background.
    void show_connected()
    {
        window.show();
        window.wait_for_connect();
    }
};

} // namespace

TEST_F(WindowOnSimulatedBench, FirstShowConfiguresAndConnectsOnce)
{
    show_connected();
    EXPECT_EQ(configurations, 1);
    EXPECT_TRUE(lab->board()->firmware_running());
    EXPECT_TRUE(boxes.seen().empty());
    // The board's connect sequence leaves power-down at 1; the box shows it.
    EXPECT_TRUE(box("set_pwdn_")->isChecked());
    EXPECT_TRUE(lab->chip().power_down());

    EXPECT_TRUE(wait_until([&] {
        return lab->generator().connections() == 1 && lab->multimeter().connections() == 1;
    }));

    window.hide();
    show_connected();
    EXPECT_EQ(configurations, 1);
}

TEST_F(WindowOnSimulatedBench, ConnectedBenchGetsItsTabsWhichFollowTheNotation)
{
    QSettings().remove("ControlForm");
    QSettings().remove("DebugWindow");
    show_connected();
    auto* tabs = window.findChild<QTabWidget*>("main_tabs_");
    ASSERT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->tabText(0), "Control");
    EXPECT_EQ(tabs->tabText(1), "Debug");
    EXPECT_EQ(tabs->tabText(2), "Scripts");
    EXPECT_EQ(tabs->tabText(3), "Instruments");
    auto* cnt = tabs->widget(0)->findChild<QRegisterField*>("ctr2_CNT");
    auto* ref = qobject_cast<QRegisterField*>(
        tabs->widget(1)->findChild<QTableWidget*>("registers_table_")->cellWidget(0, 20));
    ASSERT_TRUE(cnt && ref);
    cnt->set_value(10);
    ref->set_value(5);
    QTest::mousePress(window.findChild<QRadioButton*>("bin_button_"), Qt::LeftButton);
    EXPECT_EQ(cnt->text(), "1010");
    EXPECT_EQ(ref->text(), "101");

    // Closing the window saves the tabs' state.
    window.close();
    EXPECT_EQ(QSettings().value("ControlForm/ctr2_CNT").toString(), "1010");
    EXPECT_EQ(QSettings().value("DebugWindow/register0").toInt(), 5);
}

// Closing the window asks about unsaved script edits as an editor does; the tab's title shows
// the file and whether it holds edits.
TEST_F(WindowOnSimulatedBench, ClosingWithUnsavedScriptEditsAsks)
{
    ScriptFolder folder;
    const QString path = folder.write("sweep.lua", "print(1)\n");
    show_connected();
    auto* tabs = window.findChild<QTabWidget*>("main_tabs_");
    auto* scripts = window.findChild<korvan::gui::ScriptWidget*>();
    ASSERT_TRUE(tabs && scripts);
    const auto title = [&] {
        for (int index = 0; index < tabs->count(); ++index)
            if (tabs->widget(index)->isAncestorOf(scripts))
                return tabs->tabText(index);
        return QString();
    };
    ASSERT_TRUE(scripts->load_file(path));
    EXPECT_EQ(title(), "Scripts - sweep.lua");
    auto* editor = scripts->findChild<QTextEdit*>("listing_");
    editor->selectAll();
    QTest::keyClicks(editor, "print(2)");
    EXPECT_EQ(title(), "Scripts - sweep.lua*");

    struct Case {
        QMessageBox::StandardButton answer;
        bool closed;
        QByteArray stored;
    };
    const Case cases[] = {
        {QMessageBox::Cancel, false, "print(1)\n"},
        {QMessageBox::Discard, true, "print(1)\n"},
        {QMessageBox::Save, true, "print(2)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer);
        window.show();
        boxes.answer(c.answer);
        EXPECT_EQ(window.close(), c.closed);
        EXPECT_EQ(window.isVisible(), !c.closed);
        ASSERT_FALSE(boxes.seen().empty());
        EXPECT_EQ(boxes.seen().back().title, "Unsaved script");
        EXPECT_EQ(ScriptFolder::read(path), c.stored);
    }
    EXPECT_EQ(title(), "Scripts - sweep.lua");
}

// Bench -> Quit (Ctrl+Q) is the window's own close, with its questions.
TEST_F(WindowOnSimulatedBench, QuitInTheBenchMenuClosesAsTheWindowDoes)
{
    show_connected();
    auto* quit = window.findChild<QAction*>("quit_action_");
    ASSERT_TRUE(quit);
    EXPECT_EQ(quit->shortcut().toString(), "Ctrl+Q");
    quit->trigger();
    EXPECT_FALSE(window.isVisible());
    EXPECT_TRUE(boxes.seen().empty());
}

TEST_F(WindowOnSimulatedBench, ClosingWhileAScriptRunsAsksToStopIt)
{
    ScriptFolder folder;
    show_connected();
    auto* scripts = window.findChild<korvan::gui::ScriptWidget*>();
    ASSERT_TRUE(scripts);
    ASSERT_TRUE(scripts->load_file(folder.write("endless.lua", "while true do end\n")));
    QTest::mouseClick(scripts->findChild<QPushButton*>("run_button_"), Qt::LeftButton);
    korvan::controller::Script& runner = korvan::controller::Script::instance();
    ASSERT_TRUE(runner.is_running());

    boxes.answer(QMessageBox::Cancel);
    EXPECT_FALSE(window.close());
    EXPECT_TRUE(window.isVisible());
    EXPECT_TRUE(runner.is_running());
    ASSERT_FALSE(boxes.seen().empty());
    EXPECT_EQ(boxes.seen().back().title, "Script running");

    boxes.answer(QMessageBox::Ok);
    EXPECT_TRUE(window.close());
    EXPECT_FALSE(runner.is_running());
    EXPECT_TRUE(wait_for_runs());
}

TEST_F(WindowOnSimulatedBench, CheckBoxesDriveTheChipsPins)
{
    show_connected();
    QTest::mouseClick(box("set_pwdn_"), Qt::LeftButton);
    EXPECT_FALSE(lab->chip().power_down());
    QTest::mouseClick(box("set_direct_"), Qt::LeftButton);
    EXPECT_TRUE(lab->chip().direct());
    EXPECT_FALSE(box("set_fx2_susp_")->isEnabled());
    EXPECT_TRUE(boxes.seen().empty());
}

// Under the code's text, the cause the bench gives and what to check for the part that failed.
TEST_F(WindowOnSimulatedBench, AbsentBoardShowsTheCauseAndWhatToCheckAndNoTabs)
{
    lab->board()->set_present(false);
    show_connected();
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].title, "Critical error");
    const QStringList lines = boxes.seen()[0].text.split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "couldn't connect");
    EXPECT_EQ(lines[1], "stand.EvalBoard.fx2: open 04b4:8613 failed: LIBUSB_ERROR_NOT_FOUND");
    const QString help = lines.mid(2).join('\n');
    for (const QString& check :
         {QString("USB cable"), QString("udev rule, see \"With a real board\" in the README"),
          QString::fromStdString(korvan::sim::firmware_path()) + " (HexfileName",
          QString("korvan --simulate")})
        EXPECT_TRUE(help.contains(check)) << check.toStdString() << " in " << help.toStdString();
    EXPECT_EQ(window.findChild<QTabWidget*>("main_tabs_")->count(), 0);
    EXPECT_FALSE(box("set_pwdn_")->isChecked());
}

// An instrument that fails the connect is named with its address; what to check is its own.
TEST_F(WindowOnSimulatedBench, RefusingMultimeterIsNamedWithItsAddress)
{
    lab->multimeter().set_fault(korvan::sim::ServerFault::refuse);
    show_connected();
    ASSERT_EQ(boxes.seen().size(), 1u);
    const QStringList lines = boxes.seen()[0].text.split('\n');
    ASSERT_GE(lines.size(), 3);
    EXPECT_EQ(lines[0], "couldn't connect");
    EXPECT_EQ(lines[1], QString("stand.KeithleyMultimeter: 127.0.0.1:%1: Connection refused")
                            .arg(lab->multimeter().port()));
    EXPECT_TRUE(lines.mid(2).join('\n').contains("Address, Port and Timeout in the configuration"));
    EXPECT_FALSE(lines.mid(2).join('\n').contains("USB"));
}

// Shows what a label says now, the event loop running meanwhile.
QString label_text(const MainWindow& window, const char* name)
{
    QCoreApplication::processEvents();
    return window.findChild<QLabel*>(name)->text();
}

// A start without the board leaves the window usable; "Connect" connects once the board is
// there, and the connect shows its stages while the window keeps painting.
TEST_F(WindowOnSimulatedBench, FailedStartThenConnectWhenTheBoardAppears)
{
    window.set_simulated(true);
    lab->board()->set_present(false);
    show_connected();
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_TRUE(boxes.seen()[0].text.startsWith("couldn't connect\n"));
    auto* tabs = window.findChild<QTabWidget*>("main_tabs_");
    EXPECT_EQ(tabs->count(), 0);
    EXPECT_TRUE(window.findChild<QWidget*>("connect_panel_")->isVisibleTo(&window));
    EXPECT_EQ(label_text(window, "bench_state_"), "Disconnected");

    auto* connect_button = window.findChild<QPushButton*>("connect_button_");
    auto* connect_action = window.findChild<QAction*>("connect_action_");
    EXPECT_EQ(connect_button->text(), "Connect");
    EXPECT_EQ(connect_action->text(), "&Connect");

    lab->board()->set_present(true);
    QTest::mouseClick(connect_button, Qt::LeftButton);
    // The click returns while the connect runs: the window is the user's meanwhile.
    EXPECT_TRUE(window.connecting());
    EXPECT_FALSE(connect_button->isEnabled());
    EXPECT_EQ(window.findChild<QLabel*>("bench_state_")->text(), "Loading firmware");
    EXPECT_TRUE(window.findChild<QWidget*>("bench_busy_")->isVisibleTo(&window));
    window.wait_for_connect();
    EXPECT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(tabs->count(), 4);
    EXPECT_EQ(connect_button->text(), "Reconnect");
    EXPECT_EQ(connect_action->text(), "&Reconnect");
    EXPECT_TRUE(connect_action->isEnabled());
    EXPECT_FALSE(window.findChild<QWidget*>("connect_panel_")->isVisibleTo(&window));
    EXPECT_EQ(label_text(window, "bench_state_"), "Simulated");
    EXPECT_EQ(label_text(window, "bench_firmware_"), "Firmware 0x17");
    EXPECT_EQ(label_text(window, "bench_generator_"), "Generator: reachable");
    EXPECT_EQ(label_text(window, "bench_multimeter_"), "Multimeter: reachable");
    // What each instrument said it is, asked at the connect.
    EXPECT_EQ(window.findChild<QLabel*>("bench_generator_")->toolTip(),
              "Simulated,RF Generator,0,1.0");
    EXPECT_EQ(window.findChild<QLabel*>("bench_multimeter_")->toolTip(),
              "Simulated,Multimeter,0,1.0");
}

// Closing the window gives a connect under way up instead of waiting for it, here for a board
// that would be looked for half a minute: no error comes up, and nothing stays open.
TEST_F(WindowOnSimulatedBench, ClosingGivesAConnectUnderWayUp)
{
    lab->board()->set_reenumerates(false);
    window.set_configuration([this](korvan::Stand& stand) {
        boost::property_tree::ptree tree;
        if (const auto code = stand.load_configuration(SHIPPED_CONFIG, tree))
            return code;
        lab->configure(tree);
        tree.put("stand.EvalBoard.fx2.<xmlattr>.RenumerationDelay", 30000);
        stand.board.set_usb_backend(lab->board());
        return stand.configure(tree);
    });
    window.show();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return label_text(window, "bench_state_") == "Waiting for the board"; }));
    window.close();
    EXPECT_FALSE(window.connecting());
    EXPECT_TRUE(boxes.seen().empty());
    EXPECT_FALSE(korvan::Stand::instance()->board.is_open());
    EXPECT_EQ(lab->board()->open_handles(), 0);
}

// A board unplugged while the OUT pin is polled is shown once, not once per poll or click; the
// status bar says it is gone, and "Connect" brings it back with the tabs as they were.
TEST_F(WindowOnSimulatedBench, UnpluggedBoardShowsOneErrorAndConnectRecovers)
{
    show_connected();
    auto* tabs = window.findChild<QTabWidget*>("main_tabs_");
    auto* cnt = tabs->widget(0)->findChild<QRegisterField*>("ctr2_CNT");
    cnt->set_value(9);
    QTest::mouseClick(tabs->widget(0)->findChild<QCheckBox*>("out_box_"), Qt::LeftButton);

    lab->board()->set_present(false);
    ASSERT_TRUE(wait_until([&] {
        QCoreApplication::processEvents();
        return !boxes.seen().empty();
    }));
    QTest::mouseClick(box("set_pwdn_"), Qt::LeftButton);
    QTest::mouseClick(box("set_direct_"), Qt::LeftButton);
    QCoreApplication::processEvents();
    EXPECT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(label_text(window, "bench_state_"), "Disconnected: the board is gone");
    auto* connect_action = window.findChild<QAction*>("connect_action_");
    EXPECT_EQ(connect_action->text(), "&Connect");

    lab->board()->set_present(true);
    connect_action->trigger();
    window.wait_for_connect();
    EXPECT_EQ(label_text(window, "bench_state_"), "Connected");
    EXPECT_EQ(connect_action->text(), "&Reconnect");
    EXPECT_EQ(tabs->count(), 4);
    EXPECT_EQ(tabs->widget(0)->findChild<QRegisterField*>("ctr2_CNT"), cnt);
    EXPECT_EQ(cnt->value(), 9);
    // The bench works again, and its failures are shown again.
    QTest::mouseClick(box("set_direct_"), Qt::LeftButton);
    EXPECT_TRUE(lab->chip().direct());
    lab->board()->inject_fault(UsbStep::bulk_out, UsbFault::error);
    QTest::mouseClick(box("set_direct_"), Qt::LeftButton);
    EXPECT_EQ(boxes.seen().size(), 2u);
}

// Reconnecting under a running script would fail its bench calls and leave it a powered-down
// chip: the window asks, and only a yes stops the script and then reconnects.
TEST_F(WindowOnSimulatedBench, ConnectDuringAScriptAsksToStopItFirst)
{
    show_connected();
    ScriptFolder folder;
    korvan::controller::Script& runner = korvan::controller::Script::instance();
    QSignalSpy stopped(&runner, &korvan::controller::Script::script_stopped);
    runner.perform(folder.write("endless.lua", "while true do Stand.csleep(10) end\n"));
    ASSERT_TRUE(runner.is_running());
    auto* connect_action = window.findChild<QAction*>("connect_action_");

    connect_action->trigger();
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].title, "A script is running");
    EXPECT_FALSE(window.connecting());
    EXPECT_TRUE(runner.is_running());

    boxes.answer(QMessageBox::Yes);
    connect_action->trigger();
    ASSERT_EQ(boxes.seen().size(), 2u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.connecting(); }, 10000));
    // The connect starts only once the run has ended, as stopped.
    EXPECT_FALSE(runner.is_running());
    window.wait_for_connect();
    EXPECT_TRUE(wait_for_runs());
    EXPECT_EQ(stopped.count(), 1);
    EXPECT_TRUE(wait_until([&] { return lab->generator().connections() == 2; }));
    EXPECT_EQ(boxes.seen().size(), 2u);

    // Without a script, no question.
    connect_action->trigger();
    EXPECT_TRUE(window.connecting());
    window.wait_for_connect();
    EXPECT_EQ(boxes.seen().size(), 2u);
}

// The EZ-USB box names the FX2 and the board's firmware, or says there is no board.
TEST_F(WindowOnSimulatedBench, EzUsbBoxShowsTheBoardItFinds)
{
    show_connected();
    auto* ez_usb = window.findChild<QAction*>("actionEZ_USB");
    ez_usb->trigger();
    lab->board()->set_present(false);
    korvan::Stand::instance()->disconnect();
    ez_usb->trigger();
    ASSERT_EQ(boxes.seen().size(), 2u);
    EXPECT_EQ(boxes.seen()[0].title, "Cypress Fx2 info");
    EXPECT_EQ(boxes.seen()[0].text, "Cypress FX2 04b4:8613, board firmware 0x17");
    EXPECT_EQ(boxes.seen()[1].text, "The board is not connected.");
}

// A click whose command fails leaves the box at the level the pin really has.
TEST_F(WindowOnSimulatedBench, FailingPinCommandLeavesTheBoxAtThePinsLevel)
{
    show_connected();
    for (const char* name : {"set_pwdn_", "set_direct_"}) {
        SCOPED_TRACE(name);
        const bool before = box(name)->isChecked();
        lab->board()->inject_fault(UsbStep::bulk_out, UsbFault::error);
        QTest::mouseClick(box(name), Qt::LeftButton);
        EXPECT_EQ(box(name)->isChecked(), before);
    }
    ASSERT_EQ(boxes.seen().size(), 2u);
    EXPECT_EQ(boxes.seen()[0].text, "device_io_failed");
    EXPECT_TRUE(lab->chip().power_down());
    EXPECT_FALSE(lab->chip().direct());
}

// Pins moved from elsewhere, as a script moves them on its own thread, show in the boxes and
// in the Control tab's power hint; a reconnect's pin sequence shows as well.
TEST_F(WindowOnSimulatedBench, PinBoxesFollowChangesMadeElsewhere)
{
    show_connected();
    auto* hint = window.findChild<QLabel*>("power_state_");
    ASSERT_NE(hint, nullptr);
    EXPECT_TRUE(hint->isVisibleTo(&window));
    std::thread script([] {
        korvan::EvalBoard& board = korvan::Stand::instance()->board;
        EXPECT_EQ(board.set_pwdn(false), 0);
        EXPECT_EQ(board.set_direct(true), 0);
    });
    script.join();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return !box("set_pwdn_")->isChecked() && box("set_direct_")->isChecked(); }, 5000));
    EXPECT_FALSE(hint->isVisibleTo(&window));

    window.findChild<QAction*>("connect_action_")->trigger();
    window.wait_for_connect();
    EXPECT_TRUE(box("set_pwdn_")->isChecked());
    EXPECT_FALSE(box("set_direct_")->isChecked());
    EXPECT_TRUE(hint->isVisibleTo(&window));
    EXPECT_TRUE(boxes.seen().empty());
}

// What the Control tab's "Set" did shows in the status bar.
TEST_F(WindowOnSimulatedBench, SetIsToldInTheStatusBar)
{
    store_sound_plan();
    show_connected();
    auto* tabs = window.findChild<QTabWidget*>("main_tabs_");
    QTest::mouseClick(tabs->widget(0)->findChild<QPushButton*>("set_button_"), Qt::LeftButton);
    EXPECT_EQ(window.statusBar()->currentMessage(), "Set: 9 registers written");
}

// A controller of its own on the same bench: the signals in the order they come.
TEST_F(WindowOnSimulatedBench, ControllerReportsFailureBeforeTheRevertedPinState)
{
    show_connected();
    korvan::controller::CommonController controller(nullptr);
    std::vector<QString> events;
    QObject::connect(&controller, &korvan::controller::CommonController::io_error,
                     [&](const QString& reason) { events.push_back("io_error " + reason); });
    QObject::connect(&controller, &korvan::controller::CommonController::pwdn_changed,
                     [&](bool state) { events.push_back(state ? "pwdn 1" : "pwdn 0"); });
    controller.set_pwdn(false);
    lab->board()->inject_fault(UsbStep::bulk_out, UsbFault::error);
    controller.set_pwdn(true);
    EXPECT_EQ(events, (std::vector<QString>{"pwdn 0", "io_error device_io_failed", "pwdn 0"}));
}

TEST_F(WindowOnSimulatedBench, WriteReportsTheValueReadBack)
{
    show_connected();
    korvan::controller::CommonController controller(nullptr);
    QSignalSpy updates(&controller, &korvan::controller::CommonController::update_register);
    controller.write_register(8, 0x12345);
    controller.read_register(8);
    ASSERT_EQ(updates.count(), 2);
    EXPECT_EQ(updates[0][1].toUInt(), 0x12345u);
    EXPECT_EQ(updates[1][1].toUInt(), 0x12345u);
    // The chip keeps 20 bits: what comes back is what the chip holds, not what was sent.
    controller.write_register(8, 0xABCDEF);
    ASSERT_EQ(updates.count(), 3);
    EXPECT_EQ(updates[2][1].toUInt(), 0xBCDEFu);
}

// Points the settings store at another file while it lives.
class SettingsStoreAt {
public:
    explicit SettingsStoreAt(const std::string& file) : previous_(SettingsStore::file())
    {
        SettingsStore::use_file(QString::fromStdString(file));
    }
    ~SettingsStoreAt() { SettingsStore::use_file(previous_); }

private:
    QString previous_;
};

// A folder where the settings file belongs: the close says so once, naming the file, and the
// session goes on.
TEST_F(WindowOnSimulatedBench, UnwritableSettingsAreReportedOnceAtTheClose)
{
    show_connected();
    window.close();
    EXPECT_TRUE(boxes.seen().empty());

    TempFolder folder;
    const SettingsStoreAt elsewhere(folder.path("store/korvan.conf"));
    const QString file = SettingsStore::file();
    ASSERT_TRUE(QDir().mkpath(file));
    show_connected();
    window.close();
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].title, "Settings not saved");
    EXPECT_TRUE(boxes.seen()[0].text.contains(file)) << boxes.seen()[0].text.toStdString();

    show_connected();
    window.close();
    EXPECT_EQ(boxes.seen().size(), 1u);
}

// A store that cannot be made at all reads as empty without an error; the close still says so.
TEST_F(WindowOnSimulatedBench, SettingsInAFolderThatCannotBeMadeAreReported)
{
    // Not even root creates files there.
    const SettingsStoreAt nowhere("/proc/korvan-settings/korvan.conf");
    show_connected();
    window.close();
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].title, "Settings not saved");
    EXPECT_TRUE(boxes.seen()[0].text.contains(SettingsStore::file()));
}

// A start-up that cannot configure shows the error and ends the process with a failure status.
TEST(WindowDeathTest, MissingConfigurationEndsTheProgramWithStatus1)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ModalBoxes boxes(true);
            MainWindow window;
            window.set_configuration(
                korvan::controller::configuration_file("/nonexistent/Stand.xml"));
            QObject::connect(qApp, &QApplication::aboutToQuit, [] { std::_Exit(3); });
            window.show();
            std::_Exit(2); // not reached: the failed configuration ends the process
        },
        ::testing::ExitedWithCode(1), "Critical error: failed open file");
}

// Every tab can be used on a small laptop screen: what does not fit scrolls, and the notation
// selector above the tabs keeps its height.
TEST_F(WindowOnSimulatedBench, EveryTabFitsASmallScreen)
{
    const QSize small(1024, 700);
    show_connected();
    const QSize screen = window.screen()->availableGeometry().size();
    EXPECT_EQ(window.size().boundedTo(screen), window.size()) << "larger than the screen";
    auto* tabs = window.findChild<QTabWidget*>("main_tabs_");
    auto* selector = window.findChild<QWidget*>("notation_checker_");
    ASSERT_GT(tabs->count(), 0);
    for (int index = 0; index < tabs->count(); ++index) {
        SCOPED_TRACE(tabs->tabText(index).toStdString());
        tabs->setCurrentIndex(index);
        const QSize needed = window.minimumSizeHint().expandedTo(window.minimumSize());
        EXPECT_LE(needed.width(), small.width());
        EXPECT_LE(needed.height(), small.height());
        window.resize(small);
        QApplication::processEvents();
        EXPECT_GE(selector->height(), selector->sizeHint().height());
    }
}

// Ctrl+Tab and Ctrl+Shift+Tab go round every tab, also from the widgets that take Tab.
TEST_F(WindowOnSimulatedBench, CtrlTabGoesRoundEveryTab)
{
    show_connected();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    auto* tabs = window.findChild<QTabWidget*>("main_tabs_");
    const int count = tabs->count();
    ASSERT_GT(count, 2);
    const auto press = [&](Qt::KeyboardModifiers modifiers) {
        QWidget* focused = QApplication::focusWidget();
        QTest::keyClick(focused ? focused : &window, Qt::Key_Tab, modifiers);
    };
    for (int step = 1; step <= count; ++step) {
        // The widgets that take Tab for themselves: the register table and the script editor.
        tabs->currentWidget()->setFocus();
        for (const char* name : {"registers_table_", "listing_"})
            if (auto* taker = tabs->currentWidget()->findChild<QWidget*>(name))
                taker->setFocus();
        press(Qt::ControlModifier);
        EXPECT_EQ(tabs->currentIndex(), step % count);
    }
    press(Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(tabs->currentIndex(), count - 1);
}

// "Serve over the network": remote clients drive the board through the window's bench, the
// status bar counts them, and their writes show in the SPI log.
TEST_F(WindowOnSimulatedBench, ServesTheBoardToRemoteClients)
{
    show_connected();
    EXPECT_EQ(window.serve("nowhere"), "\"nowhere\" is no ADDR:PORT");
    ASSERT_EQ(window.serve("127.0.0.1:0"), "");
    EXPECT_TRUE(window.findChild<QAction*>("serve_action_")->isChecked());
    const QString serving = label_text(window, "bench_serving_");
    const QString prefix = "Serving on 127.0.0.1:";
    ASSERT_TRUE(serving.startsWith(prefix)) << serving.toStdString();
    const auto port = static_cast<std::uint16_t>(
        serving.mid(prefix.size(), serving.indexOf(',') - prefix.size()).toUInt());
    {
        korvan::sim::testing::ScpiClient client(port);
        EXPECT_EQ(client.ask("REG ctr2,77;REG? ctr2"), "77");
        EXPECT_TRUE(QTest::qWaitFor([&] {
            return label_text(window, "bench_serving_") ==
                   prefix + QString::number(port) + ", 1 client";
        }));
        EXPECT_EQ(lab->chip().register_value(10), 77u);
        auto* pane = window.findChild<korvan::gui::SpiLogPane*>("spi_log_");
        ASSERT_NE(pane, nullptr);
        pane->refresh();
        const QAbstractItemModel* rows = pane->findChild<QTableView*>()->model();
        bool logged = false;
        for (int row = 0; row < rows->rowCount(); ++row)
            logged = logged || (rows->index(row, 2).data().toString() == "ctr2" &&
                                rows->index(row, 3).data().toString().toLower() == "4d");
        EXPECT_TRUE(logged);
    }
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return label_text(window, "bench_serving_").endsWith(", 0 clients"); }));
    window.findChild<QAction*>("serve_action_")->setChecked(false);
    EXPECT_FALSE(window.findChild<QLabel*>("bench_serving_")->isVisibleTo(&window));
    korvan::sim::testing::ScpiClient late(port);
    EXPECT_FALSE(late.connected());
}

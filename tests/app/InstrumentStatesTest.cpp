#include "ModalBoxes.hpp"
#include "ScriptRuns.hpp"
#include "support/TempFolder.hpp"

#include "setup/BenchConfigurations.hpp"
#include "shell/MainWindow.hpp"

#include <korvan/Stand.hpp>
#include <korvan/sim/SimulatedBench.hpp>

#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTest>

#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>

using korvan::sim::ServerFault;

namespace {

// Generous: a call goes through a worker thread, a loopback socket and the server's thread,
// and the faces look at the bench twice a second.
constexpr int BOUND_MS = 10000;

// The window on a simulated lab whose multimeter is waited for at most 1.5 s a reply, shown
// and connected, on its Instruments tab.
struct WindowInstruments : ::testing::Test {
    std::shared_ptr<korvan::sim::SimulatedBench> lab =
        std::make_shared<korvan::sim::SimulatedBench>();
    TempFolder folder;
    ModalBoxes boxes;
    CleanScriptSettings scripts_settings;
    MainWindow window;

    WindowInstruments()
    {
        boost::property_tree::ptree config;
        EXPECT_EQ(korvan::Stand::read_configuration(std::string(KORVAN_CONFIG_DIR) + "/Stand.xml",
                                                    config),
                  chip_tools::errcode::success);
        config.put("stand.KeithleyMultimeter.Timeout", 1500);
        const std::string path = folder.path("Stand.xml");
        boost::property_tree::write_xml(path, config);
        window.set_configuration(korvan::controller::simulated_configuration(path, lab));
        window.show();
        window.wait_for_connect();
        auto* tabs = window.findChild<QTabWidget*>("main_tabs_");
        for (int index = 0; index < tabs->count(); ++index)
            if (tabs->tabText(index) == "Instruments")
                tabs->setCurrentIndex(index);
    }

    ~WindowInstruments() override { korvan::Stand::instance()->disconnect(); }

    QString label(const char* name) { return window.findChild<QLabel*>(name)->text(); }

    // Whether the status bar and the Instruments tab both show the meter in state.
    bool both_show(const QString& state)
    {
        return label("bench_multimeter_") == "Multimeter: " + state &&
               label("multimeter_state_") == state;
    }

    void read()
    {
        QTest::mouseClick(window.findChild<QPushButton*>("multimeter_read_"), Qt::LeftButton);
    }
};

} // namespace

// The status bar and the Instruments tab follow the meter together: waiting while a reading
// waits for it, unreachable once it failed, reachable when it answers again, with no
// reconnect of the bench.
TEST_F(WindowInstruments, StatusBarAndTabTellOneState)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return both_show("reachable"); }, BOUND_MS));
    const unsigned board_connections = korvan::Stand::instance()->board.connections();
    lab->multimeter().set_fault(ServerFault::silent);
    read();
    EXPECT_TRUE(QTest::qWaitFor([&] { return both_show("waiting"); }, BOUND_MS));
    EXPECT_TRUE(QTest::qWaitFor([&] { return both_show("unreachable"); }, BOUND_MS));
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_TRUE(boxes.seen()[0].text.endsWith(" within 1500 ms"))
        << boxes.seen()[0].text.toStdString();

    lab->multimeter().set_fault(ServerFault::none);
    read();
    EXPECT_TRUE(QTest::qWaitFor([&] { return both_show("reachable"); }, BOUND_MS));
    EXPECT_EQ(korvan::Stand::instance()->board.connections(), board_connections);
    EXPECT_EQ(boxes.seen().size(), 1u);
}

#include "ModalBoxes.hpp"
#include "OwnBenchHealth.hpp"
#include "support/RecordingLab.hpp"

#include "instruments/InstrumentsController.hpp"
#include "instruments/InstrumentsWidget.hpp"

#include <korvan/Stand.hpp>
#include <korvan/sim/SimulatedBench.hpp>

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using boost::property_tree::ptree;
using korvan::gui::InstrumentsWidget;
using korvan::sim::ServerFault;
using korvan::sim::SimulatedBench;

namespace {

const std::string SHIPPED_CONFIG = std::string(KORVAN_CONFIG_DIR) + "/Stand.xml";
// Generous: a call goes through a worker thread, a loopback socket and the server's thread.
constexpr int BOUND_MS = 10000;
const QString NONE = QStringLiteral("\u2014");

// The Instruments tab, shown, on a bench connected to a simulated lab; the configuration may
// be edited after the lab has pointed it at its instruments.
struct InstrumentsTab : ::testing::Test {
    std::shared_ptr<SimulatedBench> lab = std::make_shared<SimulatedBench>();
    ModalBoxes boxes;
    OwnBenchHealth health;
    std::unique_ptr<InstrumentsWidget> tab;

    ~InstrumentsTab() override
    {
        tab.reset();
        stand().disconnect();
    }

    static korvan::Stand& stand() { return *korvan::Stand::instance(); }

    void connect(const std::function<void(ptree&)>& edit = nullptr)
    {
        tab.reset();
        ptree config;
        ASSERT_EQ(korvan::Stand::read_configuration(SHIPPED_CONFIG, config),
                  chip_tools::errcode::success);
        lab->configure(config);
        record_instruments(*lab);
        if (edit)
            edit(config);
        stand().board.set_usb_backend(lab->board());
        ASSERT_EQ(stand().configure(config), chip_tools::errcode::success);
        ASSERT_EQ(stand().connect(), chip_tools::errcode::success);
        tab = std::make_unique<InstrumentsWidget>(*health);
        tab->show();
        settle();
    }

    // Waits until every call asked for has reported, its view shown.
    void settle()
    {
        ASSERT_TRUE(QTest::qWaitFor([&] { return !tab->controller().busy(); }, BOUND_MS));
    }

    template <class Widget> Widget* child(const char* name)
    {
        auto* widget = tab->findChild<Widget*>(name);
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    QString text(const char* name) { return child<QLabel>(name)->text(); }
    void click(const char* name) { QTest::mouseClick(child<QPushButton>(name), Qt::LeftButton); }

    int meter_queries() const
    {
        const auto commands = lab->multimeter().commands();
        return static_cast<int>(std::count_if(commands.begin(), commands.end(), [](const auto& c) {
            return c.rfind("MEAS:", 0) == 0;
        }));
    }
};

// "12.012 mA" as 12.012 and "mA".
std::pair<double, QString> number_and_unit(const QString& reading)
{
    const QStringList parts = reading.split(QLatin1Char(' '));
    return {parts.value(0).toDouble(), parts.value(1)};
}

} // namespace

TEST_F(InstrumentsTab, GeneratorSettingsReachTheGeneratorAndShowAsLastSet)
{
    connect();
    EXPECT_EQ(text("generator_state_"), "reachable");
    EXPECT_EQ(text("generator_output_"), NONE);
    EXPECT_EQ(text("generator_frequency_"), NONE);
    EXPECT_EQ(text("generator_identity_"), "Simulated,RF Generator,0,1.0");

    child<QDoubleSpinBox>("generator_frequency_box_")->setValue(123.456);
    click("generator_set_frequency_");
    child<QDoubleSpinBox>("generator_level_box_")->setValue(-7.5);
    click("generator_set_level_");
    click("generator_on_");
    settle();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lab->generator().output_on(); }, BOUND_MS));
    // The shipped configuration asks the identity at the connect and the error queue after
    // each setting.
    EXPECT_EQ(
        lab->generator().commands(),
        (std::vector<std::string>{"*IDN?", "*CLS", ":FREQ 123.456 MHz", "SYST:ERR?",
                                  ":POW:AMPL -7.5 dBm", "SYST:ERR?", ":OUTP ON", "SYST:ERR?"}));
    EXPECT_DOUBLE_EQ(lab->generator().frequency_hz(), 123.456e6);
    EXPECT_DOUBLE_EQ(lab->generator().level(), -7.5);
    EXPECT_EQ(lab->generator().level_unit(), "dBm");
    EXPECT_EQ(text("generator_frequency_"), "123.456 MHz");
    EXPECT_EQ(text("generator_level_"), "-7.5 dBm");
    EXPECT_EQ(text("generator_output_"), "on");

    click("generator_off_");
    settle();
    EXPECT_EQ(text("generator_output_"), "off");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !lab->generator().output_on(); }, BOUND_MS));
    EXPECT_TRUE(boxes.seen().empty());
}

// A script that turns the generator off leaves OUT at 0: the tab says why, from what the bench
// knows, though the tab itself set nothing since.
TEST_F(InstrumentsTab, SettingMadeElsewhereShows)
{
    connect();
    click("generator_on_");
    settle();
    ASSERT_EQ(text("generator_output_"), "on");
    // What a script's s:gen_power(0) does, from another thread.
    std::thread script([] { EXPECT_EQ(stand().gen_power(false), chip_tools::errcode::success); });
    script.join();
    EXPECT_TRUE(QTest::qWaitFor([&] { return text("generator_output_") == "off"; }, BOUND_MS));
}

TEST_F(InstrumentsTab, ReadShowsTheMetersCurrentAndVoltage)
{
    connect();
    EXPECT_EQ(text("multimeter_current_"), NONE);
    // Powered up, the chip draws its running current, well apart from power-down's microamps.
    lab->chip().set_power_down(false);
    click("multimeter_read_");
    settle();
    const auto [milliamps, current_unit] = number_and_unit(text("multimeter_current_"));
    EXPECT_EQ(current_unit, "mA");
    EXPECT_NEAR(milliamps, 12.0, 0.2);
    const auto [volts, voltage_unit] = number_and_unit(text("multimeter_voltage_"));
    EXPECT_EQ(voltage_unit, "V");
    EXPECT_NEAR(volts, 3.3, 0.01);
    EXPECT_EQ(meter_queries(), 2);
    EXPECT_EQ(text("multimeter_state_"), "reachable");
    EXPECT_EQ(text("multimeter_identity_"), "Simulated,Multimeter,0,1.0");
}

TEST_F(InstrumentsTab, StatesFollowTheConfiguration)
{
    struct Case {
        const char* what;
        const char* unused; // the element the configuration leaves out, if any
        const char* generator;
        const char* multimeter;
    };
    const Case cases[] = {
        {"both used", nullptr, "reachable", "reachable"},
        {"no generator", "AgilentGenerator", "not used", "reachable"},
        {"no multimeter", "KeithleyMultimeter", "reachable", "not used"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        connect([&](ptree& config) {
            if (c.unused)
                config.put(std::string("stand.") + c.unused + ".<xmlattr>.IsUsed", 0);
        });
        EXPECT_EQ(text("generator_state_"), c.generator);
        EXPECT_EQ(text("multimeter_state_"), c.multimeter);
        // An unused instrument is not asked who it is.
        EXPECT_EQ(text("generator_identity_"),
                  std::string(c.generator) == "not used" ? NONE : "Simulated,RF Generator,0,1.0");
        // An unused instrument answers nothing: its controls are off.
        EXPECT_EQ(child<QPushButton>("generator_on_")->isEnabled(),
                  std::string(c.generator) != "not used");
        EXPECT_EQ(child<QPushButton>("multimeter_read_")->isEnabled(),
                  std::string(c.multimeter) != "not used");
        EXPECT_EQ(child<QCheckBox>("multimeter_live_")->isEnabled(),
                  std::string(c.multimeter) != "not used");
    }
}

TEST_F(InstrumentsTab, LiveReadingsComeUntilUnticked)
{
    connect();
    child<QSpinBox>("multimeter_rate_")->setValue(20);
    child<QCheckBox>("multimeter_live_")->setChecked(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return meter_queries() >= 10; }, BOUND_MS));
    EXPECT_NE(text("multimeter_current_"), NONE);
    EXPECT_TRUE(tab->controller().live());

    child<QCheckBox>("multimeter_live_")->setChecked(false);
    EXPECT_FALSE(tab->controller().live());
    settle();
    const int queries = meter_queries();
    // Six periods at 20 a second: a run left going would ask again in any of them.
    QTest::qWait(300);
    EXPECT_EQ(meter_queries(), queries);
}

// A meter that stops answering holds the worker for its Timeout, never the window: the click
// comes back at once, the event loop runs, and the meter shows as waiting. Then the failure is
// shown with its reason, the meter is "unreachable" and the reading from before it stale; once
// it answers again, a reading makes it reachable and fresh.
TEST_F(InstrumentsTab, SilentMeterIsUnreachableWhileTheWindowGoesOn)
{
    connect([](ptree& config) { config.put("stand.KeithleyMultimeter.Timeout", 2000); });
    click("multimeter_read_");
    settle();
    const QString before = text("multimeter_current_");
    ASSERT_NE(before, NONE);

    lab->multimeter().set_fault(ServerFault::silent);
    click("multimeter_read_");
    bool ran = false;
    QTimer::singleShot(0, [&] { ran = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return ran; }, BOUND_MS));
    EXPECT_TRUE(tab->controller().busy());
    EXPECT_TRUE(boxes.seen().empty());
    EXPECT_TRUE(QTest::qWaitFor([&] { return text("multimeter_state_") == "waiting"; }, BOUND_MS));

    settle();
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].text, "device_io_failed\nmultimeter: MEAS:CURR:DC?: no reply from " +
                                        QString::fromStdString(lab->multimeter().address()) + ":" +
                                        QString::number(lab->multimeter().port()) +
                                        " within 2000 ms");
    EXPECT_EQ(text("multimeter_state_"), "unreachable");
    auto* current = child<QLabel>("multimeter_current_");
    EXPECT_EQ(current->text(), before + " (stale)");
    EXPECT_FALSE(current->isEnabled());
    EXPECT_FALSE(current->toolTip().isEmpty());

    lab->multimeter().set_fault(ServerFault::none);
    click("multimeter_read_");
    settle();
    EXPECT_EQ(text("multimeter_state_"), "reachable");
    EXPECT_FALSE(current->text().endsWith("(stale)"));
    EXPECT_TRUE(current->isEnabled());
    EXPECT_EQ(boxes.seen().size(), 1u);
}

// A level the generator refuses: the box says so in the generator's words, under the code.
TEST_F(InstrumentsTab, RefusedLevelShowsTheGeneratorsWords)
{
    connect();
    child<QDoubleSpinBox>("generator_level_box_")->setValue(25);
    click("generator_set_level_");
    settle();
    ASSERT_EQ(boxes.seen().size(), 1u);
    EXPECT_EQ(boxes.seen()[0].text,
              "device_io_failed\ngenerator refused :POW:AMPL 25 dBm: -222,\"Data out of range\"");
    EXPECT_EQ(text("generator_state_"), "reachable");
}

// An instrument's failure says nothing of the board: its box comes even once the board's loss
// has been shown, which holds the board's own boxes back.
TEST_F(InstrumentsTab, InstrumentFailuresShowWhileTheBoardIsGone)
{
    connect();
    stand().board.disconnect();
    (*health).report(tab.get(), "device_io_failed");
    ASSERT_TRUE((*health).board_lost());
    child<QDoubleSpinBox>("generator_level_box_")->setValue(25);
    click("generator_set_level_");
    settle();
    ASSERT_EQ(boxes.seen().size(), 2u);
    EXPECT_TRUE(boxes.seen()[1].text.contains("generator refused"))
        << boxes.seen()[1].text.toStdString();
}

#include "ModalBoxes.hpp"
#include "OwnBenchHealth.hpp"
#include "ScriptRuns.hpp"
#include "ServedPort.hpp"
#include "support/ScpiClient.hpp"
#include "support/SimulatedStand.hpp"

#include "registers/DebugController.hpp"
#include "registers/DebugWidget.hpp"
#include "shell/NetworkServing.hpp"
#include "widgets/QRegisterField.hpp"

#include <QSettings>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

using korvan::gui::DebugWidget;

namespace {

constexpr int CTR1 = 8, FRAC = 4; // indexes of the shipped map
constexpr unsigned CTR1_COMMAND = 8;
constexpr int NAME_AFTER_BITS = 3, WRITE = 1, READ = 2;

// The Debug tab on a connected simulated bench, from the settings store as it is given.
struct ImagePanel {
    SimulatedStand bench;
    ModalBoxes boxes;
    OwnBenchHealth health;
    std::unique_ptr<DebugWidget> widget;

    ImagePanel()
    {
        widget = std::make_unique<DebugWidget>(new korvan::controller::Debug, *health);
        widget->initialize();
    }

    QTableWidget& table() const { return *widget->findChild<QTableWidget*>("registers_table_"); }
    int capacity() const { return widget->get_capacity(); }
    QRegisterField& field(int i) const
    {
        return *qobject_cast<QRegisterField*>(table().cellWidget(2 * i, capacity()));
    }
    // The mark of register i: its tooltip, empty when the table shows what the chip holds.
    QString mark(int i) const
    {
        return table().item(2 * i, capacity() + NAME_AFTER_BITS)->toolTip();
    }
    void press(int i, int column_from_value) const
    {
        qobject_cast<QAbstractButton*>(table().cellWidget(2 * i, capacity() + column_from_value))
            ->click();
    }
    // The register shows value, unmarked, before long: the GUI thread is never asked.
    bool comes_to_show(int i, qint64 value) const
    {
        return QTest::qWaitFor([&] { return field(i).value() == value && mark(i).isEmpty(); });
    }
};

struct NoDebugSettings {
    NoDebugSettings() { QSettings().remove("DebugWindow"); }
    ~NoDebugSettings() { QSettings().remove("DebugWindow"); }
};

} // namespace

TEST(DebugImage, FollowsAWordAScriptWrites)
{
    NoDebugSettings clean;
    CleanScriptSettings no_scripts;
    ImagePanel panel;
    ScriptFolder folder;
    const QString script =
        folder.write("write.lua", "local s = Stand.new()\nassert(s:write_register(8, 0x600))\n"
                                  "assert(s:write_register(4, 0x12345))\n");
    korvan::controller::Script::instance().perform(script);
    ASSERT_TRUE(wait_for_runs());
    EXPECT_TRUE(panel.comes_to_show(CTR1, 0x600)) << panel.mark(CTR1).toStdString();
    EXPECT_TRUE(panel.comes_to_show(FRAC, 0x12345));
}

TEST(DebugImage, FollowsAWordANetworkClientWrites)
{
    NoDebugSettings clean;
    ImagePanel panel;
    korvan::controller::NetworkServing serving;
    ASSERT_EQ(serving.start("127.0.0.1:0", "simulated"), QString());
    korvan::sim::testing::ScpiClient client(served_port(serving));
    EXPECT_EQ(client.ask("REG ctr1,1536;*OPC?"), std::optional<std::string>("1"));
    EXPECT_TRUE(panel.comes_to_show(CTR1, 0x600)) << panel.mark(CTR1).toStdString();
}

// Saved values come back after a restart, but the chip just connected holds none of them; an
// edit not yet written differs from the chip, and stays while other registers change.
TEST(DebugImage, MarksARegisterNeverWrittenAndOneThatDiffersFromTheChip)
{
    NoDebugSettings clean;
    QSettings().setValue("DebugWindow/register" + QString::number(CTR1), 0x605);
    ImagePanel panel;
    EXPECT_EQ(panel.field(CTR1).value(), 0x605);
    for (int i : {CTR1, FRAC})
        EXPECT_TRUE(panel.mark(i).startsWith("Not written since the bench connected"))
            << panel.mark(i).toStdString();

    panel.press(CTR1, WRITE);
    EXPECT_TRUE(panel.comes_to_show(CTR1, 0x605));
    panel.field(CTR1).set_value(0x601);
    EXPECT_TRUE(panel.mark(CTR1).startsWith("Not what the chip holds"))
        << panel.mark(CTR1).toStdString();
    EXPECT_TRUE(panel.mark(CTR1).contains("0x605"));

    SimulatedStand::stand().write_register(4, 0x7);
    EXPECT_TRUE(panel.comes_to_show(FRAC, 0x7));
    EXPECT_EQ(panel.field(CTR1).value(), 0x601) << "the edit is kept";
    EXPECT_FALSE(panel.mark(CTR1).isEmpty());

    panel.bench.chip().set_register_value(CTR1_COMMAND, 0x3);
    panel.press(CTR1, READ);
    EXPECT_TRUE(panel.comes_to_show(CTR1, 0x3));
}

#include "ModalBoxes.hpp"
#include "OwnBenchHealth.hpp"
#include "SoundPlan.hpp"
#include "support/SimulatedStand.hpp"

#include "control/ControlController.hpp"
#include "control/ControlWidget.hpp"
#include "registers/DebugController.hpp"
#include "registers/DebugWidget.hpp"

#include <QPushButton>
#include <QSettings>
#include <QTest>

#include <gtest/gtest.h>

namespace {

// Each widget shows the loss of the board once through its own health object; what one has
// shown does not silence the other.
TEST(BenchHealth, WidgetsWithHealthOfTheirOwnEachShowTheLossOnce)
{
    QSettings().remove("ControlForm");
    QSettings().remove("DebugWindow");
    store_sound_plan();
    SimulatedStand bench;
    ModalBoxes boxes;
    OwnBenchHealth control_health;
    OwnBenchHealth debug_health;
    korvan::gui::ControlWidget control(new korvan::controller::Control, *control_health);
    control.initialize();
    korvan::gui::DebugWidget debug(new korvan::controller::Debug, *debug_health);
    debug.initialize();
    auto* set = control.findChild<QPushButton*>("set_button_");

    bench.board().set_present(false);
    QTest::mouseClick(set, Qt::LeftButton);
    ASSERT_EQ(boxes.seen().size(), 1u);
    QTest::mouseClick(set, Qt::LeftButton);
    EXPECT_EQ(boxes.seen().size(), 1u);

    debug.write_all();
    ASSERT_EQ(boxes.seen().size(), 2u);
    debug.write_all();
    EXPECT_EQ(boxes.seen().size(), 2u);
    for (const ModalBoxes::Box& box : boxes.seen()) {
        EXPECT_EQ(box.title, "Critical error");
        EXPECT_EQ(box.text, "device_io_failed");
    }
}

} // namespace

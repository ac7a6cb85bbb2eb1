#include "ModalBoxes.hpp"
#include "OwnBenchHealth.hpp"
#include "SchemeBox.hpp"
#include "support/SimulatedStand.hpp"

#include "control/ControlController.hpp"
#include "control/ControlWidget.hpp"
#include "shell/MainWindow.hpp"
#include "widgets/FocusedWheel.hpp"
#include "widgets/QRegisterField.hpp"

#include <QApplication>
#include <QComboBox>
#include <QGraphicsProxyWidget>
#include <QGraphicsView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

using korvan::gui::FocusedWheel;

namespace {

constexpr int NOTCH = 120; // one step of a mouse wheel, in eighths of a degree

// One notch down at point of window, as a mouse delivers it: spontaneous, so Qt hands it to the
// widget under the point and on up to its parents for as long as none takes it.
void wheel_down(QWidget& window, QPoint point)
{
    QWheelEvent wheel(point, window.mapToGlobal(point), QPoint(), QPoint(0, -NOTCH), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QSpontaneKeyEvent::setSpontaneous(&wheel);
    // notify(), not sendEvent(): sending clears the spontaneous mark.
    qApp->notify(window.windowHandle(), &wheel);
}

// Where box shows on its window.
QPoint centre_of(const QWidget& box) { return box.mapTo(box.window(), box.rect().center()); }

// Where a box of the Control tab's schematic shows on window, through the scene's view.
QPoint centre_on_view(const QWidget& box, const QGraphicsView& view, const QWidget& window)
{
    const QGraphicsProxyWidget* proxy = box.window()->graphicsProxyWidget();
    const QPointF in_scene = proxy->mapToScene(box.mapTo(box.window(), box.rect().center()));
    return view.viewport()->mapTo(&window, view.mapFromScene(in_scene));
}

// Shown and active, with the focus on none of its boxes: activation hands it to the first.
void show_active(QWidget& window)
{
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    if (QWidget* focused = window.focusWidget())
        focused->clearFocus();
}

struct BoxCase {
    const char* name;
    std::function<QWidget*()> make;
    std::function<std::string(const QWidget&)> value;
    bool steps_when_focused;
};

const BoxCase BOX_CASES[] = {
    {"spin box",
     [] {
         auto* box = new QSpinBox;
         box->setRange(0, 10);
         box->setValue(5);
         return box;
     },
     [](const QWidget& box) { return static_cast<const QSpinBox&>(box).text().toStdString(); },
     true},
    {"combo box",
     [] {
         auto* box = new QComboBox;
         box->addItems({"4/5", "8/9", "HI"});
         box->setCurrentIndex(1);
         return box;
     },
     [](const QWidget& box) {
         return static_cast<const QComboBox&>(box).currentText().toStdString();
     },
     true},
    // A text to type into, which the wheel never steps.
    {"register field",
     [] {
         auto* field = new QRegisterField;
         field->set_value(0x3e8);
         return field;
     },
     [](const QWidget& field) {
         return static_cast<const QRegisterField&>(field).text().toStdString();
     },
     false},
};

// A box at the top of a page taller than the scroll area around it.
struct BoxInScrollArea {
    explicit BoxInScrollArea(const BoxCase& kind)
    {
        auto* page = new QWidget;
        auto* column = new QVBoxLayout(page);
        box = kind.make();
        column->addWidget(box);
        column->addSpacing(2000);
        area.setWidget(page);
        area.setWidgetResizable(true);
        area.resize(300, 200);
    }

    int scrolled() const { return area.verticalScrollBar()->value(); }

    QScrollArea area;
    QWidget* box;
};

} // namespace

TEST(FocusedWheel, ScrollsPastAnUnfocusedBoxAndStepsOnlyAFocusedOne)
{
    FocusedWheel rule;
    for (const BoxCase& kind : BOX_CASES) {
        SCOPED_TRACE(kind.name);
        BoxInScrollArea fixture(kind);
        QWidget* box = fixture.box;
        show_active(fixture.area);
        const std::string before = kind.value(*box);

        wheel_down(fixture.area, centre_of(*box));
        EXPECT_EQ(kind.value(*box), before);
        EXPECT_FALSE(box->hasFocus()) << "the wheel took the focus";
        EXPECT_GT(fixture.scrolled(), 0);

        fixture.area.verticalScrollBar()->setValue(0);
        box->setFocus();
        ASSERT_TRUE(box->hasFocus());
        wheel_down(fixture.area, centre_of(*box));
        EXPECT_EQ(kind.value(*box) != before, kind.steps_when_focused) << kind.value(*box);
    }
}

TEST(FocusedWheel, TheWindowPutsTheRuleInPlace)
{
    MainWindow window;
    BoxInScrollArea fixture(BOX_CASES[0]);
    show_active(fixture.area);
    const std::string before = BOX_CASES[0].value(*fixture.box);
    wheel_down(fixture.area, centre_of(*fixture.box));
    EXPECT_EQ(BOX_CASES[0].value(*fixture.box), before);
}

// The Control tab as the window holds it, in a scroll area, on a connected simulated bench.
TEST(FocusedWheel, ControlTabsPrescalerAndNStepOnlyWhenFocused)
{
    QSettings().remove("ControlForm");
    SimulatedStand bench;
    ModalBoxes boxes;
    OwnBenchHealth health;
    FocusedWheel rule;
    QScrollArea area;
    auto* panel = new korvan::gui::ControlWidget(new korvan::controller::Control, *health);
    panel->initialize();
    area.setWidget(panel);
    area.setWidgetResizable(true);
    area.resize(900, 500);
    show_active(area);

    auto* pre = panel->findChild<QComboBox*>("ctr1_pre_");
    ASSERT_NE(pre, nullptr);
    area.ensureWidgetVisible(pre);
    pre->setCurrentIndex(1);
    wheel_down(area, centre_of(*pre));
    EXPECT_EQ(pre->currentIndex(), 1);
    pre->setFocus();
    wheel_down(area, centre_of(*pre));
    EXPECT_EQ(pre->currentIndex(), 2);

    auto* n = scheme_box<QSpinBox>(*panel, "n");
    auto* view = panel->findChild<QGraphicsView*>("graphicsView");
    ASSERT_TRUE(n && view);
    area.verticalScrollBar()->setValue(0);
    n->setValue(1000);
    wheel_down(area, centre_on_view(*n, *view, area));
    EXPECT_EQ(n->value(), 1000);
    EXPECT_FALSE(n->hasFocus());
    n->setFocus();
    wheel_down(area, centre_on_view(*n, *view, area));
    EXPECT_EQ(n->value(), 999);
}

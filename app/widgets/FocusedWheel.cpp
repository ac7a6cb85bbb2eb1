#include "widgets/FocusedWheel.hpp"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QWidget>

namespace korvan::gui {

namespace {

// The boxes whose value the wheel steps.
bool wheel_edits(const QObject* object)
{
    return qobject_cast<const QAbstractSpinBox*>(object) || qobject_cast<const QComboBox*>(object);
}

} // namespace

FocusedWheel::FocusedWheel(QObject* parent) : QObject(parent) { qApp->installEventFilter(this); }

bool FocusedWheel::eventFilter(QObject* watched, QEvent* event)
{
    // Every event of the application passes here: the type is looked at before the class.
    const QEvent::Type type = event->type();
    if ((type != QEvent::Polish && type != QEvent::Wheel) || !wheel_edits(watched))
        return false;
    auto* box = static_cast<QWidget*>(watched);
    // Before a box is first shown, so no wheel ever reaches one that still takes wheel focus.
    if (type == QEvent::Polish) {
        if (box->focusPolicy() == Qt::WheelFocus)
            box->setFocusPolicy(Qt::StrongFocus);
        return false;
    }
    if (box->hasFocus())
        return false;
    // Left ignored, the wheel goes on to the box's parent and so to the scroll area around it.
    event->ignore();
    return true;
}

} // namespace korvan::gui

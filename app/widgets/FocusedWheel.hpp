#pragma once

#include <QObject>

class QEvent;

namespace korvan::gui {

// While it lives, the mouse wheel changes a spin box or a combo box only when that box has the
// keyboard focus; over a box without it the wheel goes on to what holds the box, so scrolling a
// page past a box never edits it. Nor does the wheel give a box the focus, which would hand the
// next notch of the same scroll to the box. A line edit, a register field among them, never
// takes the wheel at all. The filter is the whole application's: the window makes one.
class FocusedWheel : public QObject {
    Q_OBJECT

public:
    explicit FocusedWheel(QObject* parent = nullptr);

    bool eventFilter(QObject* watched, QEvent* event) override;
};

} // namespace korvan::gui

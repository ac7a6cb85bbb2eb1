#pragma once

#include "control/RegistersConfig.hpp"

#include <QWidget>

#include <functional>

class QLabel;
class QPushButton;

namespace korvan::controller {
class Control;
}

namespace korvan::gui {

class ControlOptions;

// Beside "Set": "Read back" fills the Control tab from the chip image, reading from the chip
// first every register of the plan the image does not know, and a line sums up the options
// marked as not what the chip holds.
class ChipReadBack : public QWidget {
    Q_OBJECT

public:
    // Puts a configuration into the panel, its schematic included.
    using Show = std::function<void(const RegistersConfig&)>;

    // controller and options must outlive this widget.
    ChipReadBack(korvan::controller::Control& controller, ControlOptions& options, Show show,
                 QWidget* parent = nullptr);

    // What the button does.
    void read_back();
    // Marks the options against the chip image as it is now.
    void refresh_marks();

private:
    korvan::controller::Control& controller_;
    ControlOptions& options_;
    Show show_;
    QPushButton* button_;
    QLabel* summary_;
};

} // namespace korvan::gui

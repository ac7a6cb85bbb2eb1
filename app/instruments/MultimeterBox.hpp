#pragma once

#include <korvan/Stand.hpp>

#include <QGroupBox>

class QCheckBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace korvan::gui {

// The multimeter on the Instruments tab: its state and identity, the latest current and
// voltage it read, "Read" for one reading and "Live" for readings at the chosen rate. Its
// controls are off, and live readings stopped, while the configuration does not use it. A
// reading taken before the meter became unreachable is shown stale: greyed, marked so, with a
// tooltip that says why, until the next reading.
class MultimeterBox : public QGroupBox {
    Q_OBJECT

public:
    explicit MultimeterBox(QWidget* parent = nullptr);

    void show_state(korvan::Stand::InstrumentState state);
    // Amperes and volts, as the multimeter reports them.
    void show_reading(double amps, double volts);
    // Readings per second that Live asks for.
    int rate() const;

Q_SIGNALS:
    void read_requested();
    // Live readings on at rate, or off; a new rate while on is on again.
    void live_changed(bool on, int rate);

private:
    // The reading's labels, from its texts and whether it is stale.
    void show_values();

    QString current_text_;
    QString voltage_text_;
    bool stale_ = false;
    QLabel* state_;
    QLabel* identity_;
    QLabel* current_;
    QLabel* voltage_;
    QPushButton* read_;
    QCheckBox* live_;
    QSpinBox* rate_;
};

} // namespace korvan::gui

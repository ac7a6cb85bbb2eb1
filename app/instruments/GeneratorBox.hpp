#pragma once

#include <korvan/Stand.hpp>

#include <QGroupBox>

class QDoubleSpinBox;
class QLabel;
class QPushButton;

namespace korvan::gui {

// The generator on the Instruments tab: its state and identity, "On" and "Off" for its
// output, its frequency (MHz) and level (dBm) with "Set" each, and beside them what it was
// last set to through the bench, by this tab or a script. Its controls are off while the
// configuration does not use it.
class GeneratorBox : public QGroupBox {
    Q_OBJECT

public:
    // The N5181B's range: 9 kHz to 6 GHz; its levels are the driver's.
    static constexpr double MIN_FREQUENCY_MHZ = 0.009;
    static constexpr double MAX_FREQUENCY_MHZ = 6000.0;

    explicit GeneratorBox(QWidget* parent = nullptr);

    void show_generator(korvan::Stand::InstrumentState state,
                        const korvan::Stand::GeneratorSetting& setting);

Q_SIGNALS:
    void output_requested(bool on);
    void frequency_requested(double mhz);
    void level_requested(double dbm);

private:
    QLabel* state_;
    QLabel* identity_;
    QPushButton* on_;
    QPushButton* off_;
    QDoubleSpinBox* frequency_box_;
    QPushButton* set_frequency_;
    QDoubleSpinBox* level_box_;
    QPushButton* set_level_;
    QLabel* output_;
    QLabel* frequency_;
    QLabel* level_;
};

} // namespace korvan::gui

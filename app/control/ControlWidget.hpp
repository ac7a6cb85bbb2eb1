#pragma once

#include "control/PllModel.hpp"
#include "control/RegistersConfig.hpp"
#include "widgets/ScaleNotation.hpp"

#include <korvan/FrequencyPlanner.hpp>

#include <QSignalBlocker>
#include <QWidget>

#include <utility>

class QCloseEvent;
class QDoubleSpinBox;
class QGraphicsScene;
class QLabel;
class QSpinBox;
class Ui_ControlForm;

namespace korvan::chip {
class Register;
struct Chip;
struct PlanLimits;
} // namespace korvan::chip

namespace korvan::controller {
class Control;
}

namespace korvan::gui {

class BenchHealth;

// Writes a derived value into a box without running the box's own change handler.
template <class Box, class T> void set_spinbox_value(Box* box, T value)
{
    const QSignalBlocker blocker(box);
    box->setValue(value);
}

// The "Control" tab: the synthesizer's schematic with its frequency plan (editing any box
// recomputes the others), the control registers' options, "Set" to program them with the
// chip's power state beside it, the OUT indicator with its polling, and the frequency planner
// beside the schematic.
class ControlWidget : public QWidget {
    Q_OBJECT

public:
    // Takes ownership of the controller; health, which shows the bench's failures, must
    // outlive the panel.
    ControlWidget(korvan::controller::Control* controller, BenchHealth& health,
                  QWidget* parent = nullptr);
    ~ControlWidget() override;

    // Once, after the panel is a tab: the controller connects itself and sets the field
    // widths, then the saved state is loaded.
    void initialize();
    // Applies one register's field widths to the editors named after its fields.
    void set_register_fields(const korvan::chip::Register& reg);
    // What the planner and the plan under the schematic check against: the limits, and the
    // fields of the map.
    void set_plan_limits(const korvan::chip::PlanLimits& limits, const korvan::chip::Chip& map);

Q_SIGNALS:
    // What an action did, for the status bar: "Set" says how many registers it wrote.
    void message(const QString& text);

public Q_SLOTS:
    void notation_changed(ScaleNotation notation);
    // Whether the board holds the chip in power-down; the hint beside "Set" shows it.
    void show_power_down(bool pwdn);

private Q_SLOTS:
    void _on_set_r(int value);
    void _on_set_n(int value);
    void _on_set_fref(double value);
    void _on_set_fpfd(double value);
    void _on_set_fvco(double value);
    void on_set_button__clicked();
    void on_out_box__clicked(bool checked);
    void on_power_up__clicked();
    void io_error(const QString& reason);
    void out_updated(bool value);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Connects its signals to the two private slots above.
    friend class korvan::controller::Control;

    void draw_scheme();
    // Tab walks the schematic's boxes as they read, left to right and top to bottom.
    void order_scheme_tabs();
    // OUT looks disabled while nothing reads it: a stale value is not a reading.
    void show_polling(bool polling);
    void write_settings();
    void read_settings();
    RegistersConfig get_configuration() const;
    std::pair<int, int> get_sdm_fo() const;
    void apply_plan(quint32 n_int, quint32 frac, quint32 mod, int pre);
    void take_model_from_boxes();
    // Every box of the schematic as the model has it, then the exact plan below them.
    void show_model();
    // The exact Fvco of the boxes under the schematic, and the planner's inputs.
    void refresh_plan();

    Ui_ControlForm* ui_;
    QGraphicsScene* scene_;
    korvan::PllModel pll_model_;
    QDoubleSpinBox* fref_;
    QDoubleSpinBox* fpfd_;
    QDoubleSpinBox* fvco_;
    QSpinBox* r_;
    QSpinBox* n_;
    QSpinBox* frac_;
    QSpinBox* mod_;
    // The exact plan of the boxes, shown in the schematic; owned by the scene.
    QLabel* fvco_exact_;
    korvan::controller::Control* controller_;
    BenchHealth& health_;
    FrequencyPlanner planner_;
};

} // namespace korvan::gui

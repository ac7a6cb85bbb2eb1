#pragma once

#include <korvan/FrequencyPlanner.hpp>

#include <QGroupBox>
#include <QStringList>

#include <optional>

namespace Ui {
class PlannerForm;
}

namespace korvan::gui {

// Plans N for a wanted VCO frequency: INT, FRAC and MOD on a channel step or, with "best", the
// closest the MOD field allows and a prescaler it works with, with the exact Fvco and the
// error, or why no plan can work. The wanted Fvco and the step are taken exactly as their
// boxes show them. Fref, R and PRE come from the schematic; "Apply" hands the plan back to it.
class PlannerWidget : public QGroupBox {
    Q_OBJECT

public:
    explicit PlannerWidget(QWidget* parent = nullptr);
    ~PlannerWidget() override;

    void set_planner(const FrequencyPlanner& planner);
    // What the PRE choices are called, by choice; a plan names its prescaler so.
    void set_prescaler_names(const QStringList& names);
    void set_input(const PlanInput& input);
    // The plan on show; empty when the inputs give none.
    const std::optional<Plan>& plan() const;

Q_SIGNALS:
    void apply(quint32 n_int, quint32 frac, quint32 mod, int pre);

private Q_SLOTS:
    void on_plan_apply__clicked();

private:
    void solve();
    PlanResult solved() const;

    Ui::PlannerForm* ui_;
    FrequencyPlanner planner_;
    PlanInput input_;
    std::optional<Plan> plan_;
    QStringList prescaler_names_;
};

} // namespace korvan::gui

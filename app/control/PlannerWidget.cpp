#include "control/PlannerWidget.hpp"

#include "ui_PlannerForm.h"
#include "widgets/DecimalText.hpp"

#include <korvan/FrequencyInput.hpp>
#include <korvan/KorvanChip.hpp>

#include <QLocale>
#include <QStringList>

namespace korvan::gui {

namespace {

// Microhertz, the finest step a planner input takes.
constexpr unsigned ERROR_DECIMALS = 6;

QString error_text(const ExactOffset& error)
{
    return QString::fromStdString(error.terminates() ? error.exact_text()
                                                     : "≈ " + error.rounded_text(ERROR_DECIMALS));
}

QString describe(const Plan& plan, const QStringList& prescaler_names)
{
    const QString n =
        plan.mod == 0
            ? QStringLiteral("N = %1 (integer)").arg(plan.n_int)
            : QStringLiteral("N = %1 + %2/%3").arg(plan.n_int).arg(plan.frac).arg(plan.mod);
    const QString pre = plan.pre >= 0 && plan.pre < prescaler_names.size()
                            ? prescaler_names[plan.pre]
                            : QString::number(plan.pre);
    return QStringLiteral("%1\n%2\nerror %3 Hz (%4 ppm)\nPRE %5")
        .arg(n, QString::fromStdString(plan.fvco.stated_as("Fvco")), error_text(plan.error),
             QLocale::c().toString(plan.error_ppm, 'g', 6), pre);
}

QString describe(const std::vector<std::string>& problems)
{
    QStringList lines;
    for (const std::string& problem : problems)
        lines << QString::fromStdString(problem);
    return lines.join('\n');
}

} // namespace

PlannerWidget::PlannerWidget(QWidget* parent)
    : QGroupBox(parent), ui_(new Ui::PlannerForm), planner_(chip::PlanLimits{}, chip::Chip{})
{
    ui_->setupUi(this);
    const auto resolve = [this] { solve(); };
    connect(ui_->plan_fvco_, qOverload<double>(&QDoubleSpinBox::valueChanged), this, resolve);
    connect(ui_->plan_step_, qOverload<double>(&QDoubleSpinBox::valueChanged), this, resolve);
    connect(ui_->plan_best_, &QCheckBox::toggled, this, [this](bool best) {
        ui_->plan_step_->setEnabled(!best);
        solve();
    });
    ui_->plan_best_->setChecked(true);
}

PlannerWidget::~PlannerWidget() { delete ui_; }

void PlannerWidget::set_planner(const FrequencyPlanner& planner)
{
    planner_ = planner;
    solve();
}

void PlannerWidget::set_input(const PlanInput& input)
{
    input_ = input;
    solve();
}

void PlannerWidget::set_prescaler_names(const QStringList& names)
{
    prescaler_names_ = names;
    solve();
}

const std::optional<Plan>& PlannerWidget::plan() const { return plan_; }

PlanResult PlannerWidget::solved() const
{
    PlanResult refused;
    std::string problem;
    ExactHz fvco;
    if (parse_frequency(decimal_text(*ui_->plan_fvco_), HzUnit::mhz, fvco, &problem)) {
        refused.problems.push_back("The wanted Fvco: " + problem);
        return refused;
    }
    if (ui_->plan_best_->isChecked())
        return planner_.solve_best(input_, fvco);
    ExactHz step;
    if (parse_frequency(decimal_text(*ui_->plan_step_), HzUnit::khz, step, &problem)) {
        refused.problems.push_back("The channel step: " + problem);
        return refused;
    }
    return planner_.solve_step(input_, fvco, step);
}

void PlannerWidget::solve()
{
    const PlanResult result = solved();
    plan_ = result.plan;
    ui_->plan_result_->setText(plan_ ? describe(*plan_, prescaler_names_)
                                     : describe(result.problems));
    ui_->plan_apply_->setEnabled(plan_.has_value());
}

void PlannerWidget::on_plan_apply__clicked()
{
    if (plan_)
        Q_EMIT apply(plan_->n_int, plan_->frac, plan_->mod, plan_->pre);
}

} // namespace korvan::gui

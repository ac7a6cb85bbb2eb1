#include "control/PlannerWidget.hpp"

#include "ui_PlannerForm.h"

#include <QLocale>
#include <QStringList>

#include <cmath>

namespace korvan::gui {

namespace {

constexpr double HZ_PER_MHZ = 1e6;
constexpr double HZ_PER_KHZ = 1e3;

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
        .arg(n, QString::fromStdString(plan.fvco.stated_as("Fvco")),
             QLocale::c().toString(plan.error_hz, 'g', 6),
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
    : QGroupBox(parent), ui_(new Ui::PlannerForm), planner_(PlanBounds{})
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

void PlannerWidget::set_bounds(const PlanBounds& bounds)
{
    planner_ = FrequencyPlanner(bounds);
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

void PlannerWidget::solve()
{
    const auto fvco_hz =
        static_cast<std::uint64_t>(std::llround(ui_->plan_fvco_->value() * HZ_PER_MHZ));
    PlanResult result;
    if (ui_->plan_best_->isChecked())
        result = planner_.solve_best(input_, fvco_hz);
    else
        result = planner_.solve_step(
            input_, fvco_hz,
            static_cast<std::uint64_t>(std::llround(ui_->plan_step_->value() * HZ_PER_KHZ)));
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

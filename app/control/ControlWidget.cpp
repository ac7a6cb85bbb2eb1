#include "control/ControlWidget.hpp"

#include "common/BenchHealth.hpp"
#include "common/SettingsSaver.hpp"
#include "common/SettingsStore.hpp"
#include "control/ControlController.hpp"
#include "control/SchemePicture.hpp"
#include "ui_ControlForm.h"
#include "widgets/DecimalText.hpp"
#include "widgets/QRegisterField.hpp"

#include <korvan/FrequencyInput.hpp>
#include <korvan/KorvanChip.hpp>
#include <korvan/PlanLimits.hpp>

#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QGraphicsPixmapItem>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QLabel>
#include <QSpinBox>

#include <climits>

namespace korvan::gui {

namespace {

constexpr double FREQUENCY_MAX = 1e7; // MHz: 10 THz, the most a plan takes
constexpr int DIVIDER_MAX = 8388608;
constexpr int BOX_HEIGHT = 23;
constexpr int OUT_PERIOD_MAX_MS = 10000;
constexpr int OUT_PERIOD_STEP_MS = 100;
// Back to back (0 ms) the polling took most of a core for a value nobody reads that fast.
constexpr int OUT_PERIOD_DEFAULT_MS = 100;

// A box takes its number when the edit ends (Enter, leaving it, a step), not at each key: the
// panel then rewrites every box, this one included, with what the dividers really give.
QDoubleSpinBox* frequency_box()
{
    auto* box = new QDoubleSpinBox;
    box->setRange(0, FREQUENCY_MAX);
    box->setDecimals(2);
    box->setSingleStep(1);
    box->setKeyboardTracking(false);
    return box;
}

QSpinBox* divider_box(int minimum)
{
    auto* box = new QSpinBox;
    box->setRange(minimum, DIVIDER_MAX);
    box->setSingleStep(1);
    box->setKeyboardTracking(false);
    return box;
}

// As much of a field's maximum as a spin box can show.
int spin_box_value(std::uint32_t field_maximum)
{
    return static_cast<int>(std::min<std::uint32_t>(field_maximum, INT_MAX));
}

} // namespace

ControlWidget::ControlWidget(korvan::controller::Control* controller, BenchHealth& health,
                             QWidget* parent)
    : QWidget(parent), ui_(new Ui_ControlForm), scene_(new QGraphicsScene(this)),
      fref_(frequency_box()), fpfd_(frequency_box()), fvco_(frequency_box()), r_(divider_box(1)),
      n_(divider_box(0)), frac_(divider_box(0)), mod_(divider_box(0)), fvco_exact_(new QLabel),
      controller_(nullptr), health_(health),
      planner_(korvan::chip::PlanLimits{}, korvan::chip::Chip{})
{
    ui_->setupUi(this);
    ui_->graphicsView->setScene(scene_);
    draw_scheme();
    controller_ = controller;
    connect(ui_->planner_, &PlannerWidget::apply, this, &ControlWidget::apply_plan);
    QStringList prescalers;
    for (int item = 0; item < ui_->ctr1_pre_->count(); ++item)
        prescalers << ui_->ctr1_pre_->itemText(item);
    ui_->planner_->set_prescaler_names(prescalers);
    connect(ui_->ctr1_pre_, qOverload<int>(&QComboBox::currentIndexChanged), this,
            [this] { refresh_plan(); });
    show_model();
}

ControlWidget::~ControlWidget()
{
    // The polling thread stops first: it reports to this panel.
    delete controller_;
    delete ui_;
    delete scene_;
}

void ControlWidget::draw_scheme()
{
    r_->setObjectName("r");
    n_->setObjectName("n");
    frac_->setObjectName("frac");
    mod_->setObjectName("mod");
    fref_->setObjectName("fref");
    fvco_->setObjectName("fvco");
    fpfd_->setObjectName("fpfd");
    const QPixmap scheme = QPixmap::fromImage(SchemePicture::image());
    scene_->addItem(new QGraphicsPixmapItem(scheme));

    ui_->out_request_ms_->setMaximum(OUT_PERIOD_MAX_MS);
    ui_->out_request_ms_->setSingleStep(OUT_PERIOD_STEP_MS);

    // The boxes ride on the picture in one see-through widget, which the scene embeds once:
    // each embedded widget is a window of its own to the windowing system, and nine of them
    // cost the window's start a tenth of its time.
    auto* boxes = new QWidget;
    boxes->setObjectName("scheme_boxes_");
    boxes->setAttribute(Qt::WA_TranslucentBackground);
    boxes->setFixedSize(scheme.size());
    const struct {
        QWidget* box;
        int x, y, width;
    } placements[] = {
        {fref_, 95, 90, 90}, {fpfd_, 450, 90, 80},  {fvco_, 739, 349, 90}, {r_, 260, 117, 60},
        {n_, 419, 365, 65},  {frac_, 518, 351, 90}, {mod_, 518, 381, 90},
    };
    for (const auto& placement : placements) {
        placement.box->setParent(boxes);
        placement.box->setGeometry(placement.x, placement.y, placement.width, BOX_HEIGHT);
        placement.box->setFixedSize(placement.width, BOX_HEIGHT);
    }
    connect(fref_, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &ControlWidget::_on_set_fref);
    connect(fpfd_, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &ControlWidget::_on_set_fpfd);
    connect(fvco_, qOverload<double>(&QDoubleSpinBox::valueChanged), this,
            &ControlWidget::_on_set_fvco);
    connect(r_, qOverload<int>(&QSpinBox::valueChanged), this, &ControlWidget::_on_set_r);
    for (QSpinBox* part : {n_, frac_, mod_})
        connect(part, qOverload<int>(&QSpinBox::valueChanged), this, &ControlWidget::_on_set_n);

    // In the free corner below the relation, next to the boxes it describes.
    fvco_exact_->setParent(boxes);
    fvco_exact_->setObjectName("fvco_exact_");
    fvco_exact_->setTextFormat(Qt::PlainText);
    fvco_exact_->setWordWrap(true);
    fvco_exact_->setAttribute(Qt::WA_TranslucentBackground);
    fvco_exact_->setFixedWidth(340);
    fvco_exact_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    fvco_exact_->move(18, 332);
    scene_->addWidget(boxes);
    order_scheme_tabs();
}

void ControlWidget::order_scheme_tabs()
{
    QWidget* previous = nullptr;
    for (QWidget* box : std::initializer_list<QWidget*>{fref_, r_, fpfd_, n_, frac_, mod_, fvco_}) {
        if (previous)
            QWidget::setTabOrder(previous, box);
        previous = box;
    }
}

void ControlWidget::initialize()
{
    controller_->initialize(*this);
    read_settings();
    // Restoring a check state starts nothing: the box shows whether polling really runs.
    ui_->out_box_->setChecked(controller_->is_running());
    show_polling(controller_->is_running());
    connect(controller_, &korvan::controller::Control::pwdn_changed, this,
            &ControlWidget::show_power_down);
    show_power_down(controller_->board_snapshot().pwdn.value_or(false));
    chip_tools::sdk::save_periodically(*this, [this] { write_settings(); });
}

void ControlWidget::show_power_down(bool pwdn)
{
    ui_->power_state_->setVisible(pwdn);
    ui_->power_up_->setVisible(pwdn);
}

void ControlWidget::on_power_up__clicked() { controller_->set_pwdn(false); }

void ControlWidget::show_polling(bool polling) { ui_->out_->setEnabled(polling); }

void ControlWidget::set_register_fields(const korvan::chip::Register& reg)
{
    // The schematic's dividers and the DLY box hold what their fields hold, no more.
    const struct {
        const char* reg;
        const char* field;
        QSpinBox* box;
    } bounded[] = {
        {"ref", "R", r_},
        {"int", "INT", n_},
        {"frac", "FRAC", frac_},
        {"mod", "MOD", mod_},
        {"ctr1", "DLY", ui_->ctr1_dly_},
    };
    for (const auto& [field, length] : reg.fields()) {
        const QString name = QString::fromStdString(reg.name() + "_" + field);
        if (auto* editor = findChild<QRegisterField*>(name))
            editor->set_length(length);
    }
    for (const auto& box : bounded) {
        const auto span = reg.name() == box.reg ? reg.field(box.field) : std::nullopt;
        if (!span)
            continue;
        box.box->setMaximum(std::min(box.box->maximum(), spin_box_value(span->maximum())));
    }
    pll_model_.set_divider_limits(static_cast<std::uint32_t>(r_->maximum()),
                                  static_cast<std::uint32_t>(n_->maximum()));
}

void ControlWidget::set_plan_limits(const korvan::chip::PlanLimits& limits,
                                    const korvan::chip::Chip& map)
{
    // Only the choices the PRE list offers: a plan must be one the panel can set.
    planner_ = FrequencyPlanner(
        limits.only_prescalers_below(static_cast<unsigned>(ui_->ctr1_pre_->count())), map);
    ui_->planner_->set_planner(planner_);
    refresh_plan();
}

void ControlWidget::notation_changed(ScaleNotation notation)
{
    for (QRegisterField* field : findChildren<QRegisterField*>())
        field->set_notation(notation);
}

void ControlWidget::_on_set_r(int value)
{
    pll_model_.set_r(static_cast<std::uint32_t>(value));
    show_model();
}

void ControlWidget::_on_set_n(int)
{
    pll_model_.set_n(static_cast<std::uint32_t>(n_->value()),
                     static_cast<std::uint32_t>(frac_->value()),
                     static_cast<std::uint32_t>(mod_->value()));
    show_model();
}

void ControlWidget::_on_set_fref(double value)
{
    pll_model_.set_fref(value);
    show_model();
}

void ControlWidget::_on_set_fpfd(double value)
{
    pll_model_.set_fpfd(value);
    show_model();
}

void ControlWidget::_on_set_fvco(double value)
{
    pll_model_.set_fvco(value);
    show_model();
}

void ControlWidget::apply_plan(quint32 n_int, quint32 frac, quint32 mod, int pre)
{
    pll_model_.set_n(n_int, frac, mod);
    {
        // The plan is shown once, below, with its prescaler.
        const QSignalBlocker blocker(ui_->ctr1_pre_);
        ui_->ctr1_pre_->setCurrentIndex(pre);
    }
    show_model();
}

void ControlWidget::take_model_from_boxes()
{
    pll_model_.set_fref(fref_->value());
    pll_model_.set_r(static_cast<std::uint32_t>(r_->value()));
    pll_model_.set_n(static_cast<std::uint32_t>(n_->value()),
                     static_cast<std::uint32_t>(frac_->value()),
                     static_cast<std::uint32_t>(mod_->value()));
    show_model();
}

void ControlWidget::show_model()
{
    set_spinbox_value(fref_, pll_model_.get_fref());
    set_spinbox_value(r_, static_cast<int>(pll_model_.get_r()));
    set_spinbox_value(n_, static_cast<int>(pll_model_.get_n()));
    set_spinbox_value(frac_, static_cast<int>(pll_model_.get_frac()));
    set_spinbox_value(mod_, static_cast<int>(pll_model_.get_mod()));
    set_spinbox_value(fpfd_, pll_model_.get_fpfd());
    set_spinbox_value(fvco_, pll_model_.get_fvco());
    refresh_plan();
}

void ControlWidget::refresh_plan()
{
    PlanInput input{{}, static_cast<std::uint32_t>(r_->value()), ui_->ctr1_pre_->currentIndex()};
    std::string refused;
    const bool fref_taken =
        parse_frequency(decimal_text(*fref_), HzUnit::mhz, input.fref, &refused) == 0;
    ui_->planner_->set_input(input);
    PlanCheck check;
    if (fref_taken)
        check = planner_.check(input, static_cast<std::uint32_t>(n_->value()),
                               static_cast<std::uint32_t>(frac_->value()),
                               static_cast<std::uint32_t>(mod_->value()));
    else
        check.problems.push_back("Fref: " + refused);
    QString text = check.fvco ? QString::fromStdString(check.fvco->stated_as("Fvco"))
                              : QStringLiteral("Fvco undefined");
    for (const std::string& problem : check.problems)
        text += '\n' + QString::fromStdString(problem);
    fvco_exact_->setText(text);
    fvco_exact_->setStyleSheet(check.problems.empty() ? QString()
                                                      : QStringLiteral("color: #a01010;"));
    fvco_exact_->adjustSize();
}

std::pair<int, int> ControlWidget::get_sdm_fo() const
{
    // Item 5 is labelled "5 (FO=1)": the fourth modulator order with FO set.
    static const std::pair<int, int> SDM_FO[] = {{0, 0}, {0, 1}, {1, 0}, {2, 0}, {3, 0}, {3, 1}};
    const int index = ui_->ctr1_sdmfo_->currentIndex();
    if (index < 0 || index >= static_cast<int>(std::size(SDM_FO)))
        return {0, 0};
    return SDM_FO[index];
}

RegistersConfig ControlWidget::get_configuration() const
{
    const auto checked = [](const QCheckBox* box) { return box->isChecked() ? 1 : 0; };
    const auto field = [](const QRegisterField* editor) {
        return static_cast<std::int32_t>(editor->value());
    };
    RegistersConfig config{};
    config.r = r_->value();
    config.cint = n_->value();
    config.frac = frac_->value();
    config.mod = mod_->value();
    Ctr1& c1 = config.ctr1;
    c1.dthe = checked(ui_->ctr1_dthe_);
    std::tie(c1.sdm, c1.fo) = get_sdm_fo();
    c1.pretm = checked(ui_->ctr1_pretm_);
    c1.aux45 = checked(ui_->ctr1_aux45_);
    c1.osel = ui_->ctr1_osel_->currentIndex();
    c1.dly = ui_->ctr1_dly_->value();
    c1.pdp = checked(ui_->ctr1_pdp_);
    c1.pre = ui_->ctr1_pre_->currentIndex();
    c1.off = field(ui_->ctr1_OFF);
    c1.rst = checked(ui_->ctr1_rst_);
    config.ctr2 = {field(ui_->ctr2_CNT), field(ui_->ctr2_LM), field(ui_->ctr2_CPI2),
                   ui_->ctr2_cpi1_->currentIndex()};
    config.ctr3 = {field(ui_->ctr3_TST), field(ui_->ctr3_PMCNT), ui_->ctr3_pmt_->currentIndex()};
    config.pra = {field(ui_->pra_PRA), checked(ui_->pra_profen_), field(ui_->pra_OFF),
                  checked(ui_->pra_rst_)};
    config.prw = {field(ui_->prw_PRW), checked(ui_->prw_lfmst_)};
    return config;
}

void ControlWidget::on_set_button__clicked()
{
    write_settings();
    RegistersConfig config = get_configuration();
    const auto written = controller_->write_configuration(&config);
    Q_EMIT message(written.failure.isEmpty() ? tr("Set: %1 registers written").arg(written.words)
                                             : tr("Set: %1, %2 of %3 registers written")
                                                   .arg(written.failure)
                                                   .arg(written.words)
                                                   .arg(written.total));
}

void ControlWidget::on_out_box__clicked(bool checked)
{
    if (checked)
        controller_->start_out_request(static_cast<std::size_t>(ui_->out_request_ms_->value()));
    else
        controller_->stop_out_request();
    show_polling(checked);
}

void ControlWidget::out_updated(bool value)
{
    ui_->out_->setText(value ? QStringLiteral("1") : QStringLiteral("0"));
}

void ControlWidget::io_error(const QString& reason)
{
    if (ui_->out_box_->isChecked()) {
        ui_->out_box_->setChecked(false);
        Q_EMIT ui_->out_box_->clicked(false);
    }
    health_.report(this, reason);
}

void ControlWidget::closeEvent(QCloseEvent* event)
{
    if (controller_->is_running())
        controller_->stop_out_request();
    write_settings();
    QWidget::closeEvent(event);
}

void ControlWidget::write_settings()
{
    using namespace chip_tools::sdk;
    SettingsStore settings;
    save_widgets(settings, *this);
    // The schematic's boxes live in the scene, not below the panel; their object names are
    // their keys. Fpfd and Fvco follow from the others, so only those are kept.
    settings.beginGroup(objectName());
    for (const QSpinBox* box : {r_, n_, frac_, mod_})
        QSpinBoxSaver::save(settings, box);
    QDoubleSpinBoxSaver::save(settings, fref_);
    settings.endGroup();
}

void ControlWidget::read_settings()
{
    using namespace chip_tools::sdk;
    QLineEditSaver::load_all(*this);
    QButtonSaver::load_all(*this);
    QComboBoxSaver::load_all(*this);
    QSpinBoxSaver::load_all(*this);
    QDoubleSpinBoxSaver::load_all(*this);
    SettingsStore settings;
    settings.beginGroup(objectName());
    // The savers give a key the store lacks 0, which here would poll back to back.
    if (!settings.contains(ui_->out_request_ms_->objectName()))
        ui_->out_request_ms_->setValue(OUT_PERIOD_DEFAULT_MS);
    {
        // Taken together afterwards: one at a time, each would be derived from the others'
        // values of before.
        const QSignalBlocker blockers[] = {QSignalBlocker(r_), QSignalBlocker(n_),
                                           QSignalBlocker(frac_), QSignalBlocker(mod_),
                                           QSignalBlocker(fref_)};
        for (QSpinBox* box : {r_, n_, frac_, mod_})
            QSpinBoxSaver::load(settings, box);
        QDoubleSpinBoxSaver::load(settings, fref_);
    }
    settings.endGroup();
    take_model_from_boxes();
}

} // namespace korvan::gui

#include "control/ControlOptions.hpp"

#include "control/ControlWords.hpp"
#include "widgets/QRegisterField.hpp"

#include <QCheckBox>
#include <QColor>
#include <QComboBox>
#include <QPalette>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStringList>

#include <algorithm>
#include <iterator>
#include <string>
#include <utility>

namespace korvan::gui {

namespace {

using chip::Chip;

// The SDM list's items as SDM and FO: item 5 is labelled "5 (FO=1)", the fourth modulator order
// with FO set.
const std::vector<std::int32_t> SDM_FO[] = {{0, 0}, {0, 1}, {1, 0}, {2, 0}, {3, 0}, {3, 1}};

// The marks of an editor: the chip may hold anything, or holds another value.
const QColor UNKNOWN_COLOUR(240, 226, 160);
const QColor DIFFERS_COLOUR(255, 186, 150);

QString words_of(const std::vector<std::int32_t>& values)
{
    QStringList texts;
    for (std::int32_t value : values)
        texts << QString::number(value);
    return texts.join(QStringLiteral(", "));
}

} // namespace

ControlOptions::ControlOptions(QWidget& panel, QWidget& scheme)
{
    const struct {
        const char* name;
        chip::Register Chip::*reg;
        std::vector<const char*> fields;
    } options[] = {
        {"ctr1_dthe_", &Chip::ctr1, {"DTHE"}},   {"ctr1_sdmfo_", &Chip::ctr1, {"SDM", "FO"}},
        {"ctr1_pretm_", &Chip::ctr1, {"PRETM"}}, {"ctr1_aux45_", &Chip::ctr1, {"AUX45"}},
        {"ctr1_osel_", &Chip::ctr1, {"OSEL"}},   {"ctr1_dly_", &Chip::ctr1, {"DLY"}},
        {"ctr1_pdp_", &Chip::ctr1, {"PDP"}},     {"ctr1_pre_", &Chip::ctr1, {"PRE"}},
        {"ctr1_OFF", &Chip::ctr1, {"OFF"}},      {"ctr1_rst_", &Chip::ctr1, {"RST"}},
        {"ctr2_CNT", &Chip::ctr2, {"CNT"}},      {"ctr2_LM", &Chip::ctr2, {"LM"}},
        {"ctr2_CPI2", &Chip::ctr2, {"CPI2"}},    {"ctr2_cpi1_", &Chip::ctr2, {"CPI1"}},
        {"ctr3_TST", &Chip::ctr3, {"TST"}},      {"ctr3_PMCNT", &Chip::ctr3, {"PMCNT"}},
        {"ctr3_pmt_", &Chip::ctr3, {"PMT"}},     {"pra_PRA", &Chip::pra, {"PRA"}},
        {"pra_profen_", &Chip::pra, {"PROFEN"}}, {"pra_OFF", &Chip::pra, {"OFF"}},
        {"pra_rst_", &Chip::pra, {"RST"}},       {"prw_PRW", &Chip::prw, {"PRW"}},
        {"prw_lfmst_", &Chip::prw, {"LFMST"}},
    };
    for (const auto& option : options)
        if (auto* editor = panel.findChild<QWidget*>(option.name))
            options_.push_back({editor, option.reg, option.fields, nullptr});
    const struct {
        const char* name;
        chip::Register Chip::*reg;
        std::int32_t RegistersConfig::*divider;
    } dividers[] = {
        {"r", &Chip::ref, &RegistersConfig::r},
        {"n", &Chip::cint, &RegistersConfig::cint},
        {"frac", &Chip::frac, &RegistersConfig::frac},
        {"mod", &Chip::cmod, &RegistersConfig::mod},
    };
    for (const auto& divider : dividers)
        if (auto* editor = scheme.findChild<QSpinBox*>(divider.name))
            options_.push_back({editor, divider.reg, {}, divider.divider});
}

std::vector<std::int32_t> ControlOptions::values_of(const Option& option,
                                                    const RegistersConfig& config)
{
    if (option.divider)
        return {config.*option.divider};
    RegistersConfig values = config;
    const std::vector<ConfigField> places = control_fields(values);
    std::vector<std::int32_t> found;
    for (const char* field : option.fields)
        for (const ConfigField& place : places)
            if (place.reg == option.reg && std::string(place.field) == field)
                found.push_back(*place.value);
    return found;
}

std::vector<std::int32_t> ControlOptions::shown(const Option& option)
{
    if (const auto* box = qobject_cast<const QCheckBox*>(option.editor))
        return {box->isChecked() ? 1 : 0};
    if (const auto* spin = qobject_cast<const QSpinBox*>(option.editor))
        return {spin->value()};
    if (const auto* field = qobject_cast<const QRegisterField*>(option.editor))
        return {static_cast<std::int32_t>(field->value())};
    const auto* list = qobject_cast<const QComboBox*>(option.editor);
    const int index = list ? list->currentIndex() : 0;
    if (option.fields.size() == std::size(SDM_FO[0]))
        return index >= 0 && index < static_cast<int>(std::size(SDM_FO))
                   ? SDM_FO[index]
                   : std::vector<std::int32_t>{0, 0};
    return {index};
}

void ControlOptions::put(const Option& option, const std::vector<std::int32_t>& values)
{
    const QSignalBlocker blocker(option.editor);
    const std::int32_t value = values.front();
    if (auto* box = qobject_cast<QCheckBox*>(option.editor))
        box->setChecked(value != 0);
    else if (auto* spin = qobject_cast<QSpinBox*>(option.editor)) {
        if (value >= spin->minimum() && value <= spin->maximum())
            spin->setValue(value);
    } else if (auto* field = qobject_cast<QRegisterField*>(option.editor))
        field->set_value(value);
    else if (auto* list = qobject_cast<QComboBox*>(option.editor)) {
        const auto item =
            option.fields.size() == std::size(SDM_FO[0])
                ? std::find(std::begin(SDM_FO), std::end(SDM_FO), values) - std::begin(SDM_FO)
                : value;
        if (item >= 0 && item < list->count())
            list->setCurrentIndex(static_cast<int>(item));
    }
}

RegistersConfig ControlOptions::configuration() const
{
    RegistersConfig config{};
    std::vector<ConfigField> places = control_fields(config);
    for (const Option& option : options_) {
        const std::vector<std::int32_t> values = shown(option);
        if (option.divider) {
            config.*option.divider = values.front();
            continue;
        }
        for (std::size_t k = 0; k < option.fields.size() && k < values.size(); ++k)
            for (ConfigField& place : places)
                if (place.reg == option.reg && std::string(place.field) == option.fields[k])
                    *place.value = values[k];
    }
    return config;
}

void ControlOptions::show(const RegistersConfig& config)
{
    for (const Option& option : options_)
        put(option, values_of(option, config));
}

void ControlOptions::on_edit(QObject* context, const std::function<void()>& edited) const
{
    for (const Option& option : options_) {
        if (auto* box = qobject_cast<QCheckBox*>(option.editor))
            QObject::connect(box, &QCheckBox::toggled, context, edited);
        else if (auto* spin = qobject_cast<QSpinBox*>(option.editor))
            QObject::connect(spin, qOverload<int>(&QSpinBox::valueChanged), context, edited);
        else if (auto* field = qobject_cast<QRegisterField*>(option.editor))
            QObject::connect(field, &QRegisterField::value_changed, context, edited);
        else if (auto* list = qobject_cast<QComboBox*>(option.editor))
            QObject::connect(list, qOverload<int>(&QComboBox::currentIndexChanged), context,
                             edited);
    }
}

ControlOptions::Marks ControlOptions::mark(const RegistersConfig& chip, const Known& known)
{
    Marks marks;
    for (const Option& option : options_) {
        const std::vector<std::int32_t> held = values_of(option, chip);
        if (!known(option.reg)) {
            ++marks.unknown;
            set_mark(option,
                     QObject::tr("Not yet written to the chip: it may hold another value. "
                                 "Set writes it, Read back shows what the chip holds."),
                     true);
        } else if (shown(option) != held) {
            ++marks.differing;
            set_mark(option,
                     QObject::tr("Not what the chip holds (%1). Set writes it, Read back shows "
                                 "what the chip holds.")
                         .arg(words_of(held)),
                     false);
        } else
            set_mark(option, QString(), false);
    }
    return marks;
}

void ControlOptions::set_mark(const Option& option, const QString& why, bool unknown)
{
    option.editor->setToolTip(why);
    if (why.isEmpty()) {
        // An empty palette resolves nothing: the editor takes its parent's again.
        option.editor->setPalette(QPalette());
        option.editor->setAutoFillBackground(false);
        return;
    }
    // A palette, not a style sheet: a flood of writes may mark and clear an editor many times
    // a second, and every new style sheet costs a restyle and memory Qt keeps.
    QPalette palette = option.editor->palette();
    for (const QPalette::ColorRole role : {QPalette::Base, QPalette::Button, QPalette::Window})
        palette.setColor(role, unknown ? UNKNOWN_COLOUR : DIFFERS_COLOUR);
    option.editor->setPalette(palette);
    // A check box paints no background of its own.
    option.editor->setAutoFillBackground(true);
}

} // namespace korvan::gui

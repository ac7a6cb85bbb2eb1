#include "instruments/GeneratorBox.hpp"

#include "common/InstrumentStateText.hpp"
#include "instruments/ReadingText.hpp"
#include "instruments/ValueLabel.hpp"

#include <chip_tools/measurements/KeysightGenerator5181B.hpp>

#include <QDoubleSpinBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

namespace korvan::gui {

namespace {

QDoubleSpinBox* value_box(const char* name, double low, double high, int decimals,
                          const QString& unit)
{
    auto* box = new QDoubleSpinBox;
    box->setObjectName(name);
    box->setRange(low, high);
    box->setDecimals(decimals);
    box->setSuffix(QLatin1Char(' ') + unit);
    box->setMinimumWidth(150);
    return box;
}

} // namespace

GeneratorBox::GeneratorBox(QWidget* parent)
    : QGroupBox(tr("Generator"), parent), state_(value_label("generator_state_")),
      identity_(value_label("generator_identity_")), on_(new QPushButton(tr("On"))),
      off_(new QPushButton(tr("Off"))),
      // Six decimals in MHz set a frequency to the hertz.
      frequency_box_(value_box("generator_frequency_box_", MIN_FREQUENCY_MHZ, MAX_FREQUENCY_MHZ, 6,
                               QStringLiteral("MHz"))),
      set_frequency_(new QPushButton(tr("Set"))),
      level_box_(value_box("generator_level_box_", chip_tools::measurements::N5181B_MIN_LEVEL_DBM,
                           chip_tools::measurements::N5181B_MAX_LEVEL_DBM, 2,
                           QStringLiteral("dBm"))),
      set_level_(new QPushButton(tr("Set"))), output_(value_label("generator_output_")),
      frequency_(value_label("generator_frequency_")), level_(value_label("generator_level_"))
{
    setObjectName("generator_box_");
    on_->setObjectName("generator_on_");
    off_->setObjectName("generator_off_");
    set_frequency_->setObjectName("generator_set_frequency_");
    set_level_->setObjectName("generator_set_level_");
    frequency_box_->setValue(100.0);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tr("State")), 0, 0);
    grid->addWidget(state_, 0, 1, 1, 2);
    grid->addWidget(new QLabel(tr("Identity")), 1, 0);
    grid->addWidget(identity_, 1, 1, 1, 2);
    grid->addWidget(new QLabel(tr("Last set")), 2, 3);
    grid->addWidget(new QLabel(tr("Output")), 3, 0);
    grid->addWidget(on_, 3, 1);
    grid->addWidget(off_, 3, 2);
    grid->addWidget(output_, 3, 3);
    grid->addWidget(new QLabel(tr("Frequency")), 4, 0);
    grid->addWidget(frequency_box_, 4, 1);
    grid->addWidget(set_frequency_, 4, 2);
    grid->addWidget(frequency_, 4, 3);
    grid->addWidget(new QLabel(tr("Level")), 5, 0);
    grid->addWidget(level_box_, 5, 1);
    grid->addWidget(set_level_, 5, 2);
    grid->addWidget(level_, 5, 3);
    grid->setColumnMinimumWidth(3, 140);
    grid->setRowStretch(6, 1);

    connect(on_, &QPushButton::clicked, this, [this] { Q_EMIT output_requested(true); });
    connect(off_, &QPushButton::clicked, this, [this] { Q_EMIT output_requested(false); });
    connect(set_frequency_, &QPushButton::clicked, this,
            [this] { Q_EMIT frequency_requested(frequency_box_->value()); });
    connect(set_level_, &QPushButton::clicked, this,
            [this] { Q_EMIT level_requested(level_box_->value()); });
    show_generator({}, {});
}

void GeneratorBox::show_generator(korvan::Stand::InstrumentState state,
                                  const korvan::Stand::GeneratorSetting& setting)
{
    state_->setText(instrument_state_text(state));
    identity_->setText(identity_text(state.identity));
    for (QWidget* control :
         {static_cast<QWidget*>(on_), static_cast<QWidget*>(off_),
          static_cast<QWidget*>(frequency_box_), static_cast<QWidget*>(set_frequency_),
          static_cast<QWidget*>(level_box_), static_cast<QWidget*>(set_level_)})
        control->setEnabled(state.used);
    output_->setText(!setting.output ? no_value() : *setting.output ? tr("on") : tr("off"));
    frequency_->setText(setting.frequency_mhz
                            ? setting_text(*setting.frequency_mhz, QStringLiteral("MHz"))
                            : no_value());
    level_->setText(setting.level_dbm ? setting_text(*setting.level_dbm, QStringLiteral("dBm"))
                                      : no_value());
}

} // namespace korvan::gui

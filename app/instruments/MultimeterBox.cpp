#include "instruments/MultimeterBox.hpp"

#include "common/InstrumentStateText.hpp"
#include "instruments/InstrumentsController.hpp"
#include "instruments/ReadingText.hpp"
#include "instruments/ValueLabel.hpp"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

#include <utility>

namespace korvan::gui {

MultimeterBox::MultimeterBox(QWidget* parent)
    : QGroupBox(tr("Multimeter"), parent), state_(value_label("multimeter_state_")),
      identity_(value_label("multimeter_identity_")), current_(value_label("multimeter_current_")),
      voltage_(value_label("multimeter_voltage_")), read_(new QPushButton(tr("Read"))),
      live_(new QCheckBox(tr("Live"))), rate_(new QSpinBox)
{
    using korvan::controller::Instruments;
    setObjectName("multimeter_box_");
    read_->setObjectName("multimeter_read_");
    live_->setObjectName("multimeter_live_");
    rate_->setObjectName("multimeter_rate_");
    rate_->setRange(Instruments::MIN_RATE, Instruments::MAX_RATE);
    rate_->setValue(10);
    rate_->setSuffix(tr(" per second"));

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(tr("State")), 0, 0);
    grid->addWidget(state_, 0, 1);
    grid->addWidget(new QLabel(tr("Identity")), 1, 0);
    grid->addWidget(identity_, 1, 1);
    grid->addWidget(new QLabel(tr("Current")), 2, 0);
    grid->addWidget(current_, 2, 1);
    grid->addWidget(new QLabel(tr("Voltage")), 3, 0);
    grid->addWidget(voltage_, 3, 1);
    auto* reading = new QHBoxLayout;
    reading->addWidget(read_);
    reading->addSpacing(16);
    reading->addWidget(live_);
    reading->addWidget(rate_);
    reading->addStretch();
    grid->addLayout(reading, 4, 0, 1, 2);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(5, 1);

    connect(read_, &QPushButton::clicked, this, &MultimeterBox::read_requested);
    connect(live_, &QCheckBox::toggled, this,
            [this](bool on) { Q_EMIT live_changed(on, rate_->value()); });
    connect(rate_, qOverload<int>(&QSpinBox::valueChanged), this, [this](int rate) {
        if (live_->isChecked())
            Q_EMIT live_changed(true, rate);
    });
    show_state({});
}

void MultimeterBox::show_state(korvan::Stand::InstrumentState state)
{
    state_->setText(instrument_state_text(state));
    if (!stale_ && state.used && !state.waiting && !instrument_reachable(state) &&
        !current_text_.isEmpty()) {
        stale_ = true;
        show_values();
    }
    identity_->setText(identity_text(state.identity));
    if (!state.used)
        live_->setChecked(false);
    for (QWidget* control :
         {static_cast<QWidget*>(read_), static_cast<QWidget*>(live_), static_cast<QWidget*>(rate_)})
        control->setEnabled(state.used);
}

void MultimeterBox::show_reading(double amps, double volts)
{
    current_text_ = reading_text(amps, QStringLiteral("A"));
    voltage_text_ = reading_text(volts, QStringLiteral("V"));
    stale_ = false;
    show_values();
}

void MultimeterBox::show_values()
{
    const QString mark = stale_ ? tr(" (stale)") : QString();
    const QString why = stale_ ? tr("Read before the multimeter became unreachable") : QString();
    for (const auto& [label, text] :
         {std::pair{current_, current_text_}, {voltage_, voltage_text_}}) {
        label->setText(text + mark);
        label->setToolTip(why);
        // Disabled, a label takes the palette's grey.
        label->setEnabled(!stale_);
    }
}

int MultimeterBox::rate() const { return rate_->value(); }

} // namespace korvan::gui

#include "instruments/InstrumentsWidget.hpp"

#include "common/BenchHealth.hpp"
#include "instruments/GeneratorBox.hpp"
#include "instruments/InstrumentsController.hpp"
#include "instruments/MultimeterBox.hpp"

#include <QHBoxLayout>

namespace korvan::gui {

using korvan::controller::Instruments;
using korvan::controller::InstrumentsView;

InstrumentsWidget::InstrumentsWidget(BenchHealth& health, QWidget* parent)
    : QWidget(parent), health_(health), controller_(new Instruments), generator_(new GeneratorBox),
      multimeter_(new MultimeterBox)
{
    setObjectName("InstrumentsForm");
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(generator_, 0, Qt::AlignTop);
    layout->addWidget(multimeter_, 0, Qt::AlignTop);
    layout->addStretch();

    connect(generator_, &GeneratorBox::output_requested, controller_, &Instruments::set_output);
    connect(generator_, &GeneratorBox::frequency_requested, controller_,
            &Instruments::set_frequency);
    connect(generator_, &GeneratorBox::level_requested, controller_, &Instruments::set_level);
    connect(multimeter_, &MultimeterBox::read_requested, controller_, &Instruments::read);
    connect(multimeter_, &MultimeterBox::live_changed, controller_, [this](bool on, int rate) {
        if (on)
            controller_->start_live(rate);
        else
            controller_->stop_live();
    });
    connect(controller_, &Instruments::view_changed, this, [this](const InstrumentsView& view) {
        generator_->show_generator(view.generator, view.setting);
        multimeter_->show_state(view.multimeter);
    });
    connect(controller_, &Instruments::reading_taken, multimeter_, &MultimeterBox::show_reading);
    connect(controller_, &Instruments::io_error, this,
            [this](const QString& reason) { health_.report_instrument(this, reason); });
    connect(&refresh_timer_, &QTimer::timeout, controller_, &Instruments::refresh);
    controller_->refresh();
}

InstrumentsWidget::~InstrumentsWidget()
{
    // The worker stops first: its deliveries reach the boxes.
    delete controller_;
}

Instruments& InstrumentsWidget::controller() { return *controller_; }

void InstrumentsWidget::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    controller_->refresh();
    refresh_timer_.start(REFRESH_PERIOD_MS);
}

void InstrumentsWidget::hideEvent(QHideEvent* event)
{
    refresh_timer_.stop();
    QWidget::hideEvent(event);
}

} // namespace korvan::gui

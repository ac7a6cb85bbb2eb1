#include "control/ControlController.hpp"

#include "control/ControlWidget.hpp"
#include "control/ControlWords.hpp"
#include "control/RegistersConfig.hpp"

#include <korvan/Stand.hpp>

#include <QMetaObject>

#include <cstdint>

namespace korvan::controller {

using chip_tools::errcode::errcode_t;

Control::Control(QObject* parent) : CommonController(parent), timer_([this] { get_out(); }, 0) {}

Control::~Control() { stop_out_request(); }

void Control::initialize(korvan::gui::ControlWidget& panel)
{
    connect(this, &Control::io_error, &panel, &korvan::gui::ControlWidget::io_error);
    connect(this, &Control::out_updated, &panel, &korvan::gui::ControlWidget::out_updated);
    set_registers_fields(panel);
    panel.set_plan_limits(stand()->plan_limits, stand()->registers_);
}

void Control::set_registers_fields(korvan::gui::ControlWidget& panel)
{
    for (const korvan::chip::Register* reg : stand()->registers_.registers)
        panel.set_register_fields(*reg);
}

void Control::start_out_request(std::size_t period_ms)
{
    timer_.set_period(period_ms);
    if (!timer_.is_running())
        poll_failed_ = false; // a new run may report again
    timer_.start();
}

void Control::stop_out_request() { timer_.stop(); }

bool Control::is_running() const { return timer_.is_running(); }

void Control::get_out()
{
    if (poll_failed_)
        return;
    bool value = false;
    if (const errcode_t code = stand()->board.get_out(value)) {
        poll_failed_ = true;
        Q_EMIT io_error(reason(code));
        return;
    }
    latest_out_ = value;
    if (!out_pending_.exchange(true))
        QMetaObject::invokeMethod(this, &Control::deliver_out, Qt::QueuedConnection);
}

void Control::deliver_out()
{
    // Cleared before the reading is taken: a reading that lands after this queues again.
    out_pending_ = false;
    Q_EMIT out_updated(latest_out_);
}

Control::Written Control::write_configuration(korvan::gui::RegistersConfig* config)
{
    Written written;
    written.total = korvan::PLAN_WORD_COUNT;
    korvan::gui::ControlWords control{};
    if (const auto packing_error =
            korvan::gui::pack_control_words(stand()->registers_, *config, control)) {
        written.failure = QString::fromStdString(*packing_error);
        Q_EMIT io_error(written.failure);
        return written;
    }
    const korvan::PlanWords words{static_cast<std::uint32_t>(config->r),
                                  static_cast<std::uint32_t>(config->cint),
                                  static_cast<std::uint32_t>(config->mod),
                                  static_cast<std::uint32_t>(config->frac),
                                  control.ctr1,
                                  control.ctr2,
                                  control.ctr3,
                                  control.prw,
                                  control.pra};
    if (const errcode_t code = stand()->write_plan(words, written.words)) {
        written.failure = reason(code);
        Q_EMIT io_error(written.failure);
    }
    return written;
}

} // namespace korvan::controller

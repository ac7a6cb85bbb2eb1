#include "instruments/InstrumentsController.hpp"

#include <korvan/Stand.hpp>

#include <QMetaObject>

#include <algorithm>
#include <utility>

namespace korvan::controller {

using chip_tools::errcode::errcode_t;
using chip_tools::errcode::success;

Instruments::Instruments(QObject* parent) : CommonController(parent)
{
    connect(&live_timer_, &QTimer::timeout, this, &Instruments::live_tick);
}

void Instruments::post(Call call)
{
    ++pending_;
    calls_.push([this, call = std::move(call)] {
        Result result{call(), view_now()};
        {
            std::lock_guard<std::mutex> hold(results_mutex_);
            results_.push_back(std::move(result));
        }
        QMetaObject::invokeMethod(this, &Instruments::deliver_results, Qt::QueuedConnection);
    });
}

void Instruments::deliver_results()
{
    // One at a time: a delivery that shows a box runs an event loop, in which the next wake-up
    // may deliver the rest, still in order.
    for (;;) {
        Result result;
        {
            std::lock_guard<std::mutex> hold(results_mutex_);
            if (results_.empty())
                return;
            result = std::move(results_.front());
            results_.pop_front();
        }
        --pending_;
        if (result.deliver)
            result.deliver();
        Q_EMIT view_changed(result.view);
    }
}

InstrumentsView Instruments::view_now() const
{
    korvan::Stand& bench = *stand();
    return {bench.generator_state(), bench.multimeter_state(), bench.generator_setting()};
}

Instruments::Delivery Instruments::failure(errcode_t code)
{
    // Read on the worker, which made the call: the reason is its thread's.
    return [this, text = reason(code, stand()->last_problem())] { Q_EMIT io_error(text); };
}

Instruments::Delivery Instruments::generator_call(errcode_t code)
{
    if (code == success)
        return {};
    return failure(code);
}

void Instruments::set_output(bool on)
{
    post([this, on] { return generator_call(stand()->gen_power(on)); });
}

void Instruments::set_frequency(double mhz)
{
    post([this, mhz] { return generator_call(stand()->set_frequency(mhz)); });
}

void Instruments::set_level(double dbm)
{
    post([this, dbm] { return generator_call(stand()->set_level(dbm)); });
}

void Instruments::read()
{
    post([this] { return take_reading(true); });
}

void Instruments::refresh() { Q_EMIT view_changed(view_now()); }

Instruments::Delivery Instruments::take_reading(bool manual)
{
    korvan::Stand& bench = *stand();
    // An unused meter answers nothing and leaves the values as they were: no reading.
    if (!bench.multimeter_state().used)
        return {};
    double amps = 0.0;
    double volts = 0.0;
    errcode_t code = bench.get_current(amps);
    if (code == success)
        code = bench.get_voltage(volts);
    if (code == success)
        return [this, amps, volts] { Q_EMIT reading_taken(amps, volts); };
    if (manual)
        return failure(code);
    return {};
}

void Instruments::start_live(int per_second)
{
    live_timer_.start(1000 / std::clamp(per_second, MIN_RATE, MAX_RATE));
}

void Instruments::stop_live() { live_timer_.stop(); }

bool Instruments::live() const { return live_timer_.isActive(); }

bool Instruments::busy() const { return pending_ > 0; }

void Instruments::live_tick()
{
    if (live_pending_)
        return;
    live_pending_ = true;
    post([this] {
        Delivery reading = take_reading(false);
        return [this, reading = std::move(reading)] {
            live_pending_ = false;
            if (reading)
                reading();
        };
    });
}

} // namespace korvan::controller

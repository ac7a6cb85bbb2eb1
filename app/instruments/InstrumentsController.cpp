#include "instruments/InstrumentsController.hpp"

#include <korvan/Stand.hpp>

#include <QMetaObject>

#include <algorithm>
#include <utility>

namespace korvan::controller {

using chip_tools::errcode::errcode_t;
using chip_tools::errcode::success;

Instruments::Instruments(QObject* parent)
    : CommonController(parent), worker_(std::make_unique<QObject>())
{
    thread_.setObjectName("instruments");
    worker_->moveToThread(&thread_);
    thread_.start();
    connect(&live_timer_, &QTimer::timeout, this, &Instruments::live_tick);
}

Instruments::~Instruments()
{
    closing_ = true;
    thread_.quit();
    thread_.wait();
}

void Instruments::post(Call call)
{
    ++pending_;
    QMetaObject::invokeMethod(
        worker_.get(),
        [this, call = std::move(call)] {
            if (closing_)
                return;
            Delivery deliver = call();
            const InstrumentsView view = view_now();
            QMetaObject::invokeMethod(
                this,
                [this, deliver = std::move(deliver), view] {
                    --pending_;
                    if (deliver)
                        deliver();
                    Q_EMIT view_changed(view);
                },
                Qt::QueuedConnection);
        },
        Qt::QueuedConnection);
}

InstrumentsView Instruments::view_now() const
{
    korvan::Stand& bench = *stand();
    return {bench.generator_state(), bench.multimeter_state(), bench.generator_setting()};
}

Instruments::Delivery Instruments::generator_call(errcode_t code)
{
    if (code == success)
        return {};
    return [this, code] { Q_EMIT io_error(reason(code)); };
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

void Instruments::refresh()
{
    post([] { return Delivery{}; });
}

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
        return [this, code] { Q_EMIT io_error(reason(code)); };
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

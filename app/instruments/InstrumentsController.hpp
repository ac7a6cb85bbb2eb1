#pragma once

#include "common/CommonController.hpp"
#include "instruments/CallQueue.hpp"
#include "instruments/InstrumentsView.hpp"

#include <QTimer>

#include <deque>
#include <functional>
#include <mutex>

namespace korvan::controller {

// Behind the Instruments tab: sets the generator and reads the multimeter through the bench.
// Every call runs on a worker thread of its own, one at a time in the order asked, because an
// instrument that does not answer holds its call for the whole Timeout of its configuration
// (5 s by default): the worker waits, never the window. Each call's outcome comes back to the
// GUI thread as signals, followed by the instruments' view as the call left them.
//
// Live readings ask the multimeter at a rate; a reading still waiting for the worker is never
// joined by another, so a slow meter slows them down instead of piling them up. A failed live
// reading is shown only in the multimeter's state; a failed call the user asked for is also an
// io_error.
class Instruments : public CommonController {
    Q_OBJECT

public:
    // Live readings per second.
    static constexpr int MIN_RATE = 1;
    static constexpr int MAX_RATE = 20;

    explicit Instruments(QObject* parent = nullptr);
    // Waits for a call under way, at most an instrument's Timeout; those still waiting are
    // dropped.
    ~Instruments() override = default;

    void set_output(bool on);
    void set_frequency(double mhz);
    void set_level(double dbm);
    // Current, then voltage.
    void read();
    // Only the view, read here and now: the states never wait for a call under way, so one
    // that waits shows as waiting.
    void refresh();
    // Starts or restarts live readings at per_second (bounded to MIN_RATE..MAX_RATE).
    void start_live(int per_second);
    void stop_live();
    bool live() const;
    // Whether calls asked for have not reported yet.
    bool busy() const;

Q_SIGNALS:
    void view_changed(const korvan::controller::InstrumentsView& view);
    // The multimeter's readings as it reports them: amperes and volts.
    void reading_taken(double amps, double volts);

private:
    // What a call hands back to the GUI thread, run there; empty for nothing.
    using Delivery = std::function<void()>;
    using Call = std::function<Delivery()>;

    // Runs call on the worker, then its delivery and the view on the GUI thread.
    void post(Call call);
    // On the GUI thread: what the worker has handed back so far.
    void deliver_results();
    // On the worker, after the call that failed with code: its io_error, with the reason.
    Delivery failure(chip_tools::errcode::errcode_t code);
    Delivery generator_call(chip_tools::errcode::errcode_t code);
    // On the worker. manual: a failure is reported as an io_error too.
    Delivery take_reading(bool manual);
    void live_tick();
    InstrumentsView view_now() const;

    struct Result {
        Delivery deliver;
        InstrumentsView view;
    };

    // From the worker to the GUI thread; only a wake-up goes through Qt's event queue.
    std::mutex results_mutex_;
    std::deque<Result> results_;
    // GUI thread only.
    int pending_ = 0;
    bool live_pending_ = false;
    QTimer live_timer_;
    // Last, so it goes first: its calls use all of the above.
    CallQueue calls_;
};

} // namespace korvan::controller

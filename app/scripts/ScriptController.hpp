#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointF>
#include <QString>
#include <QTimer>
#include <QVector>

#include <cstddef>
#include <memory>

namespace korvan::script {
class ScriptEngine;
}

namespace korvan::controller {

class ScriptOutbox;

// Runs bench scripts for the GUI: one Lua interpreter with the bench binding, one script at a
// time on a thread of its own, shared by the whole program. First used on the GUI thread.
//
// What a run reports reaches the GUI thread in batches, at most DELIVERY_RATE times a second
// and never as one queued event per line or point, so a script printing or plotting in a
// tight loop cannot flood the event queue. Within a batch the signals keep the order of the
// run: script_starts, print_string once per print call, then the run's end; the batch's
// plot signals come before them, and delivered() last. A script that prints faster than the
// GUI takes its lines loses the oldest waiting ones, shown as one "[N printed lines skipped]"
// line where they were. A printed line or a failure's message longer than the outbox keeps
// shows its first characters and "[... N more characters]".
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): only instance() makes and ends it
class Script : public QObject {
    Q_OBJECT

public:
    static constexpr int DELIVERY_RATE = 20;
    static constexpr int DELIVERY_PERIOD_MS = 1000 / DELIVERY_RATE;
    // The settings group of the scripts: memory_limit here, the tab's own beside it.
    static constexpr const char* SETTINGS_GROUP = "Scripts";

    static Script& instance();

    Script(const Script&) = delete;
    Script& operator=(const Script&) = delete;

    // True from perform until the run's end has been handed over for delivery.
    bool is_running();
    // Queues one printed line; a null pointer gives an empty line. Any thread.
    void emit_print_signal(const char* text);
    // Hands over at once whatever waits for the GUI, without waiting for the next batch.
    void deliver();
    // Stops a run under way and waits for its end (at most ScriptEngine::STOP_BOUND), whose
    // notices are then delivered; false when it did not end in time.
    bool stop_and_wait();
    // Empties the plot before the points that come after, and drops those still waiting.
    void clear_plot();
    // The most the interpreter may hold, bytes; see ScriptEngine.
    void set_memory_limit(std::size_t bytes);
    std::size_t memory_limit() const;
    // The limit the settings give (memory_limit: bytes, or a number with K, M or G), else the
    // engine's default; a value that is no size is told in the log and left aside.
    static std::size_t memory_limit_setting();

Q_SIGNALS:
    void print_string(const QString& text);
    void script_error(const QString& filename);
    void script_starts();
    void script_finished();
    // After script_error: the interpreter's own message, with the file and line.
    void script_failure(const QString& message);
    void script_stopped();
    // The script called os.exit(status): the run is over, the program goes on.
    void script_exited(int status);
    // Points of one series, in the order plotted; plot_cleared comes before the points that
    // follow the clearing.
    void plot_points(const QString& series, const QVector<QPointF>& points);
    void plot_cleared();
    // Ends each batch: a view may draw now what the batch brought.
    void delivered();

public Q_SLOTS:
    // Nothing for an empty name or while a run is under way.
    void perform(const QString& filename);
    // A run under way ends within 100 ms, as stopped.
    void stop();

private:
    Script();
    ~Script() override;

    void set_script(const QString& script);
    // On the GUI thread, once per wake of the outbox: delivers now, or when the period since
    // the last delivery is over.
    void schedule_delivery();
    // Before the application object goes: no run may outlive it and nothing more is posted.
    static void shut_down();

    // The engine's host: declared first, so that it outlives the engine.
    std::unique_ptr<ScriptOutbox> outbox_;
    std::unique_ptr<korvan::script::ScriptEngine> engine_;
    QString script_;
    QTimer delivery_timer_;
    QElapsedTimer since_delivery_;
    // A slot that runs an event loop (a message box) must not interleave a second batch with
    // the one being delivered.
    bool delivering_ = false;
};

} // namespace korvan::controller

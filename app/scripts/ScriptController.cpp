#include "scripts/ScriptController.hpp"

#include "common/SettingsStore.hpp"
#include "scripts/ScriptOutbox.hpp"
#include "scripts/engine/MemorySize.hpp"
#include "scripts/engine/ScriptEngine.hpp"

#include <QCoreApplication>
#include <QVariant>
#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace korvan::controller {

using korvan::script::RunOutcome;
using korvan::script::ScriptEngine;

namespace {

// A line's or a failure's text, and what the outbox cut off it.
QString shown_text(const ScriptOutbox::Notice& notice)
{
    QString text = QString::fromStdString(notice.text);
    if (notice.count > 0)
        text += Script::tr("[... %1 more characters]").arg(notice.count);
    return text;
}

} // namespace

Script& Script::instance()
{
    static Script script;
    return script;
}

Script::Script()
{
    outbox_ = std::make_unique<ScriptOutbox>([this] {
        QMetaObject::invokeMethod(this, &Script::schedule_delivery, Qt::QueuedConnection);
    });
    ScriptOutbox* outbox = outbox_.get();
    ScriptEngine::Events events;
    events.started = [outbox] { outbox->started(); };
    events.ended = [outbox](RunOutcome outcome, const std::string& message, int exit_status) {
        outbox->ended(outcome, message, exit_status);
    };
    engine_ = std::make_unique<ScriptEngine>(*outbox_, std::move(events));
    delivery_timer_.setSingleShot(true);
    connect(&delivery_timer_, &QTimer::timeout, this, &Script::deliver);
    // The instance outlives the application object; runs and posts must end before it.
    qAddPostRoutine(&Script::shut_down);
}

// The engine goes first: it stops its run and lets go of the outbox before the outbox goes.
Script::~Script() { outbox_->detach(); }

void Script::shut_down()
{
    Script& script = instance();
    script.outbox_->detach();
    script.delivery_timer_.stop();
    script.engine_->stop();
    script.engine_->wait(ScriptEngine::STOP_BOUND);
}

bool Script::is_running() { return engine_->is_running(); }

void Script::emit_print_signal(const char* text) { outbox_->print(text ? text : ""); }

void Script::perform(const QString& filename)
{
    if (filename.isEmpty() || engine_->is_running())
        return;
    set_script(filename);
    engine_->perform(filename.toStdString());
}

void Script::stop() { engine_->stop(); }

bool Script::stop_and_wait()
{
    engine_->stop();
    const bool idle = engine_->wait(ScriptEngine::STOP_BOUND);
    deliver();
    return idle;
}

void Script::clear_plot() { outbox_->plot_clear(); }

void Script::set_memory_limit(std::size_t bytes) { engine_->set_memory_limit(bytes); }

std::size_t Script::memory_limit() const { return engine_->memory_limit(); }

std::size_t Script::memory_limit_setting()
{
    const QString key = QString::fromLatin1(SETTINGS_GROUP) + QStringLiteral("/memory_limit");
    const QVariant stored = korvan::gui::SettingsStore().value(key);
    if (!stored.isValid())
        return ScriptEngine::DEFAULT_MEMORY_LIMIT;
    const QString text = stored.toString().trimmed();
    if (const auto bytes = korvan::script::parse_memory_size(text.toStdString()))
        return *bytes;
    qWarning("settings: %s holds \"%s\", no memory size; the default of %zu bytes is used",
             qUtf8Printable(key), qUtf8Printable(text), ScriptEngine::DEFAULT_MEMORY_LIMIT);
    return ScriptEngine::DEFAULT_MEMORY_LIMIT;
}

void Script::set_script(const QString& script)
{
    Q_ASSERT(!script.isEmpty());
    script_ = script;
    outbox_->set_script(script.toStdString());
}

void Script::schedule_delivery()
{
    if (delivery_timer_.isActive())
        return;
    const qint64 since =
        since_delivery_.isValid() ? since_delivery_.elapsed() : qint64{DELIVERY_PERIOD_MS};
    if (since >= DELIVERY_PERIOD_MS)
        deliver();
    else
        delivery_timer_.start(static_cast<int>(DELIVERY_PERIOD_MS - since));
}

void Script::deliver()
{
    if (delivering_) {
        delivery_timer_.start(DELIVERY_PERIOD_MS);
        return;
    }
    delivery_timer_.stop();
    since_delivery_.start();
    ScriptOutbox::Batch batch = outbox_->take();
    delivering_ = true;

    // Points first, so that a run's points are shown by the time its end is.
    if (batch.plot_cleared)
        Q_EMIT plot_cleared();
    std::vector<QVector<QPointF>> series(batch.series.size());
    auto point = batch.points.begin();
    for (const ScriptOutbox::PlotRun& run : batch.runs)
        for (std::uint32_t k = 0; k < run.count; ++k, ++point)
            series[run.series].append(QPointF(point->x, point->y));
    for (std::size_t index = 0; index < series.size(); ++index)
        if (!series[index].isEmpty())
            Q_EMIT plot_points(QString::fromStdString(batch.series[index]), series[index]);

    for (const ScriptOutbox::Notice& notice : batch.notices) {
        switch (notice.kind) {
        case ScriptOutbox::Kind::started:
            Q_EMIT script_starts();
            break;
        case ScriptOutbox::Kind::line:
            Q_EMIT print_string(shown_text(notice));
            break;
        case ScriptOutbox::Kind::skipped:
            Q_EMIT print_string(tr("[%1 printed lines skipped]").arg(notice.count));
            break;
        case ScriptOutbox::Kind::ended:
            switch (notice.outcome) {
            case RunOutcome::finished:
                Q_EMIT script_finished();
                break;
            case RunOutcome::failed:
                Q_EMIT script_error(QString::fromStdString(notice.script));
                Q_EMIT script_failure(shown_text(notice));
                break;
            case RunOutcome::stopped:
                Q_EMIT script_stopped();
                break;
            case RunOutcome::exited:
                Q_EMIT script_exited(notice.exit_status);
                break;
            }
            break;
        }
    }
    delivering_ = false;
    Q_EMIT delivered();
}

} // namespace korvan::controller

#pragma once

#include <QFile>
#include <QString>
#include <QStringList>
#include <QWidget>

class Ui_ScriptForm;

namespace korvan::controller {
// NOLINTNEXTLINE(cppcoreguidelines-virtual-class-destructor): only instance() makes and ends it
class Script;
} // namespace korvan::controller

namespace korvan::gui {

// The "Scripts" tab: an editor for one Lua script file, loaded and saved as plain text, Run to
// run the file as stored (Stop to end it), a trace of each run (its start and end, every
// printed line, the interpreter's message on failure) and the run's live plot.
class ScriptWidget : public QWidget {
    Q_OBJECT

public:
    // The trace keeps the newest lines only, so a script printing forever cannot fill memory.
    static constexpr int TRACE_LINES = 10000;
    // A script is text a person edits and reads; a larger file is a wrong pick, over which the
    // editor would take minutes and gigabytes. One at the limit takes it seconds.
    static constexpr qint64 MAX_SCRIPT_BYTES = 16 * 1024 * 1024;

    explicit ScriptWidget(QWidget* parent = nullptr);
    ~ScriptWidget() override;

    // With the platform's file dialogs.
    void load();
    void save();
    // Closes the script file and empties the editor; without an open file, nothing.
    void close();

    // What Load and Save do once a name is chosen; the file's name is kept even when this
    // fails. A file that cannot be read or written, or is larger than MAX_SCRIPT_BYTES, is told
    // in the trace, with the reason, and gives false: the editor keeps its text, and a failed
    // save leaves the stored file as it was. A file that cannot be written can still be loaded
    // and run.
    bool load_file(const QString& path);
    bool save_file(const QString& path);

public Q_SLOTS:
    void on_load_button__clicked();
    void on_save_button__clicked();
    void on_close_button__clicked();
    void on_run_button__clicked();

private Q_SLOTS:
    void show_script_trace(const QString& text);
    void show_script_error(const QString& filename);
    void script_starts();
    void script_finished();
    void show_script_failure(const QString& message);
    void script_stopped();
    void on_stop_button__clicked();

private:
    // A line of its own: shown at once, after the printed lines still waiting.
    void add_trace_info(const QString& text);
    // Shows the waiting lines in one edit, so the trace lays itself out once per batch.
    void flush_trace();
    void set_running(bool running);

    Ui_ScriptForm* ui_;
    korvan::controller::Script* script_controller_;
    // Open from a successful load or save until the next load or close; the name stays.
    QFile current_file_;
    // Printed lines of the batch being delivered.
    QStringList pending_trace_;
};

} // namespace korvan::gui

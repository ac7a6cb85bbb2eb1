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
// printed line, the interpreter's message on failure) and the run's live plot, emptied as each
// run starts unless "Keep plot between runs" is ticked.
//
// Keys, with the focus anywhere in the tab: Ctrl+S saves, Ctrl+O loads, F5 runs, Shift+F5
// stops; Esc in the trace stops. Loading another file or closing this one with unsaved edits
// asks first (Save, Discard, Cancel). The open file and the plot choice are kept in the
// settings, and the file is opened again by the next tab made.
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

    // With the platform's file dialogs; save() is true when the editor was written.
    void load();
    bool save();
    // Closes the script file and empties the editor; without an open file, nothing.
    void close();

    // "Scripts", then " - " and the open file's name, then "*" while the editor holds edits
    // not saved; title_changed tells each change.
    QString title() const;
    // Before the window closes: asks whether to stop a run under way (then stops it) and what
    // to do with unsaved edits, as editors do; false when the user cancelled, or a save he
    // asked for did not happen.
    bool confirm_close();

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

Q_SIGNALS:
    void title_changed(const QString& title);

private Q_SLOTS:
    void show_script_trace(const QString& text);
    void show_script_error(const QString& filename);
    void script_starts();
    void script_finished();
    void show_script_failure(const QString& message);
    void script_stopped();
    void script_exited(int status);
    void on_stop_button__clicked();

private:
    // A line of its own: shown at once, after the printed lines still waiting.
    void add_trace_info(const QString& text);
    // Shows the waiting lines in one edit, so the trace lays itself out once per batch.
    void flush_trace();
    void set_running(bool running);
    // Asks what to do with unsaved edits, and saves them when told to; false to go no further.
    bool settle_edits();
    // The open file is remembered for the next start, and the title follows.
    void file_changed();
    // The editor shows text, as stored.
    void show_text(const QString& text);
    // title_changed, when the title is no longer the one last told.
    void update_title();

    Ui_ScriptForm* ui_;
    korvan::controller::Script* script_controller_;
    // Open from a successful load or save until the next load or close; the name stays.
    QFile current_file_;
    // Printed lines of the batch being delivered.
    QStringList pending_trace_;
    QString told_title_;
    bool replacing_text_ = false;
};

} // namespace korvan::gui

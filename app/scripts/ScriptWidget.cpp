#include "scripts/ScriptWidget.hpp"

#include "common/BoundedRead.hpp"
#include "scripts/PlotPane.hpp"
#include "scripts/ScriptController.hpp"
#include "scripts/ScriptEditor.hpp"
#include "ui_ScriptForm.h"

#include <QDir>
#include <QFileDialog>
#include <QSaveFile>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextStream>

namespace korvan::gui {

namespace {

// Marks a trace block that holds a line, so the first line can tell the document's initial
// empty block from an empty line printed before it.
constexpr int TRACE_LINE = 1;
constexpr int EDITOR_STRETCH = 3;
constexpr int PLOT_STRETCH = 2;

} // namespace

ScriptWidget::ScriptWidget(QWidget* parent)
    : QWidget(parent), ui_(new Ui_ScriptForm), script_controller_(nullptr)
{
    ui_->setupUi(this);
    ui_->editor_splitter_->setStretchFactor(0, EDITOR_STRETCH);
    ui_->editor_splitter_->setStretchFactor(1, PLOT_STRETCH);
    ui_->trace_->document()->setMaximumBlockCount(TRACE_LINES);

    script_controller_ = &korvan::controller::Script::instance();
    using korvan::controller::Script;
    connect(script_controller_, &Script::print_string, this, &ScriptWidget::show_script_trace);
    connect(script_controller_, &Script::script_error, this, &ScriptWidget::show_script_error);
    connect(script_controller_, &Script::script_starts, this, &ScriptWidget::script_starts);
    connect(script_controller_, &Script::script_finished, this, &ScriptWidget::script_finished);
    connect(script_controller_, &Script::script_failure, this, &ScriptWidget::show_script_failure);
    connect(script_controller_, &Script::script_stopped, this, &ScriptWidget::script_stopped);
    connect(script_controller_, &Script::plot_points, ui_->plot_, &PlotPane::add_points);
    connect(script_controller_, &Script::plot_cleared, ui_->plot_, &PlotPane::clear);
    connect(script_controller_, &Script::delivered, this, &ScriptWidget::flush_trace);
    connect(ui_->plot_, &PlotPane::failed, this, &ScriptWidget::add_trace_info);
}

ScriptWidget::~ScriptWidget() { delete ui_; }

void ScriptWidget::load()
{
    if (current_file_.isOpen())
        current_file_.close();
    const QString path = QFileDialog::getOpenFileName(nullptr, QString(), QString(), QString());
    if (!path.isEmpty())
        load_file(path);
}

void ScriptWidget::save()
{
    const QString path =
        current_file_.isOpen()
            ? current_file_.fileName()
            : QFileDialog::getSaveFileName(nullptr, QString(), QString(), QString());
    if (!path.isEmpty())
        save_file(path);
}

void ScriptWidget::close()
{
    if (!current_file_.isOpen())
        return;
    current_file_.close();
    ui_->listing_->clear();
    ui_->listing_->document()->setModified(false);
}

bool ScriptWidget::load_file(const QString& path)
{
    if (current_file_.isOpen())
        current_file_.close();
    current_file_.setFileName(path);
    // Read only: saving goes through a file of its own, and loading must neither create a
    // missing file nor refuse one it may not write.
    const BoundedRead read = read_bounded(current_file_, MAX_SCRIPT_BYTES);
    if (!read.ok) {
        add_trace_info(tr("Cannot open %1: %2").arg(QDir::toNativeSeparators(path), read.problem));
        return false;
    }
    QTextStream in(read.content);
    in.setCodec("UTF-8");
    QString text = in.readAll();
    // The file's last newline ends its last line; saving writes it back.
    if (text.endsWith('\n'))
        text.chop(1);
    ui_->listing_->setPlainText(text);
    ui_->listing_->document()->setModified(false);
    return true;
}

bool ScriptWidget::save_file(const QString& path)
{
    if (current_file_.isOpen())
        current_file_.close();
    current_file_.setFileName(path);
    // Written beside and renamed over the file when complete, so a failure midway (a full
    // disk, a file we may not write) leaves the stored script as it was.
    QSaveFile file(path);
    bool saved = false;
    if (file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        QTextStream out(&file);
        out.setCodec("UTF-8");
        out << ui_->listing_->toPlainText() << '\n';
        out.flush();
        saved = out.status() == QTextStream::Ok && file.commit();
    }
    if (!saved)
        add_trace_info(
            tr("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), file.errorString()));
    else
        ui_->listing_->document()->setModified(false);
    // The stored file, saved or not, is the one Run runs.
    current_file_.open(QIODevice::ReadOnly | QIODevice::Text);
    return saved;
}

void ScriptWidget::on_load_button__clicked() { load(); }
void ScriptWidget::on_save_button__clicked() { save(); }
void ScriptWidget::on_close_button__clicked() { close(); }

void ScriptWidget::on_run_button__clicked()
{
    if (!current_file_.isOpen()) {
        if (ui_->listing_->document()->isEmpty())
            load();
        else
            save();
    }
    add_trace_info(tr("--------------------------------"));
    const QString path = current_file_.fileName();
    if (!path.isEmpty() && ui_->listing_->document()->isModified())
        add_trace_info(tr("The editor has unsaved changes; running %1 as stored")
                           .arg(QDir::toNativeSeparators(path)));
    script_controller_->perform(path);
}

void ScriptWidget::on_stop_button__clicked() { script_controller_->stop(); }

void ScriptWidget::add_trace_info(const QString& text)
{
    pending_trace_.append(text);
    flush_trace();
}

void ScriptWidget::flush_trace()
{
    if (pending_trace_.isEmpty())
        return;
    QTextDocument* trace = ui_->trace_->document();
    QTextCursor cursor(trace);
    cursor.movePosition(QTextCursor::End);
    cursor.beginEditBlock();
    for (const QString& line : qAsConst(pending_trace_)) {
        if (trace->blockCount() > 1 || cursor.block().userState() == TRACE_LINE)
            cursor.insertBlock();
        // Inserted as plain text: a printed "<b>" or "&amp;" shows as printed.
        cursor.insertText(line);
        cursor.block().setUserState(TRACE_LINE);
    }
    cursor.endEditBlock();
    pending_trace_.clear();
    ui_->trace_->moveCursor(QTextCursor::End);
    ui_->trace_->ensureCursorVisible();
}

void ScriptWidget::set_running(bool running)
{
    ui_->run_button_->setEnabled(!running);
    ui_->stop_button_->setEnabled(running);
}

void ScriptWidget::show_script_trace(const QString& text) { pending_trace_.append(text); }

void ScriptWidget::show_script_error(const QString& filename)
{
    set_running(false);
    add_trace_info(tr("Couldn't run ") + filename);
}

void ScriptWidget::show_script_failure(const QString& message) { add_trace_info(message); }

void ScriptWidget::script_starts()
{
    add_trace_info(tr("Script starts"));
    set_running(true);
}

void ScriptWidget::script_finished()
{
    set_running(false);
    add_trace_info(tr("Script finished"));
}

void ScriptWidget::script_stopped()
{
    set_running(false);
    add_trace_info(tr("Script stopped"));
}

} // namespace korvan::gui

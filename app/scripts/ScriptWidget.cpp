#include "scripts/ScriptWidget.hpp"

#include "common/BoundedRead.hpp"
#include "common/SaveWhole.hpp"
#include "common/SettingsStore.hpp"
#include "common/WritablePath.hpp"
#include "scripts/PlotPane.hpp"
#include "scripts/ScriptController.hpp"
#include "scripts/ScriptEditor.hpp"
#include "ui_ScriptForm.h"

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeySequence>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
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

// Settings of the tab, below the controller's group.
const QString FILE_KEY = QStringLiteral("file");
const QString KEEP_PLOT_KEY = QStringLiteral("keep_plot");

QString setting(const QString& key)
{
    return QString::fromLatin1(korvan::controller::Script::SETTINGS_GROUP) + '/' + key;
}

// A key that clicks the button, so that it does what the button does and nothing while the
// button is disabled.
void add_shortcut(const QKeySequence& keys, QWidget* scope, Qt::ShortcutContext context,
                  QAbstractButton* button)
{
    auto* shortcut = new QShortcut(keys, scope, nullptr, nullptr, context);
    QObject::connect(shortcut, &QShortcut::activated, button, &QAbstractButton::click);
}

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
    connect(script_controller_, &Script::script_exited, this, &ScriptWidget::script_exited);
    connect(ui_->plot_, &PlotPane::failed, this, &ScriptWidget::add_trace_info);

    // With the tab's focus anywhere in it; Esc only where the runs are shown.
    add_shortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this, Qt::WidgetWithChildrenShortcut,
                 ui_->save_button_);
    add_shortcut(QKeySequence(Qt::CTRL | Qt::Key_O), this, Qt::WidgetWithChildrenShortcut,
                 ui_->load_button_);
    add_shortcut(QKeySequence(Qt::Key_F5), this, Qt::WidgetWithChildrenShortcut, ui_->run_button_);
    add_shortcut(QKeySequence(Qt::SHIFT | Qt::Key_F5), this, Qt::WidgetWithChildrenShortcut,
                 ui_->stop_button_);
    add_shortcut(QKeySequence(Qt::Key_Escape), ui_->trace_, Qt::WidgetShortcut, ui_->stop_button_);

    told_title_ = title();
    connect(ui_->listing_->document(), &QTextDocument::modificationChanged, this,
            &ScriptWidget::update_title);
    SettingsStore settings;
    QCheckBox* keep_plot = ui_->plot_->keep_box();
    keep_plot->setChecked(settings.value(setting(KEEP_PLOT_KEY), false).toBool());
    connect(keep_plot, &QCheckBox::toggled, this,
            [](bool keep) { SettingsStore().setValue(setting(KEEP_PLOT_KEY), keep); });
    const QString remembered = settings.value(setting(FILE_KEY)).toString();
    if (!remembered.isEmpty())
        load_file(remembered);
}

ScriptWidget::~ScriptWidget() { delete ui_; }

void ScriptWidget::load()
{
    const QString path = QFileDialog::getOpenFileName(nullptr, QString(), QString(), QString());
    if (!path.isEmpty())
        load_file(path);
}

bool ScriptWidget::save()
{
    const QString path =
        current_file_.isOpen()
            ? current_file_.fileName()
            : QFileDialog::getSaveFileName(nullptr, QString(), QString(), QString());
    return !path.isEmpty() && save_file(path);
}

void ScriptWidget::close()
{
    if (!current_file_.isOpen())
        return;
    current_file_.close();
    show_text(QString());
    file_changed();
}

QString ScriptWidget::title() const
{
    QString text = tr("Scripts");
    if (current_file_.isOpen())
        text += QStringLiteral(" - ") + QFileInfo(current_file_.fileName()).fileName();
    if (ui_->listing_->document()->isModified())
        text += '*';
    return text;
}

bool ScriptWidget::confirm_close()
{
    if (script_controller_->is_running()) {
        QMessageBox box(QMessageBox::Question, tr("Script running"),
                        tr("A script is running. Stop it and close?"),
                        QMessageBox::Ok | QMessageBox::Cancel, this);
        box.button(QMessageBox::Ok)->setText(tr("Stop and close"));
        box.setDefaultButton(QMessageBox::Cancel);
        if (box.exec() != QMessageBox::Ok)
            return false;
    }
    if (!settle_edits())
        return false;
    script_controller_->stop_and_wait();
    return true;
}

bool ScriptWidget::settle_edits()
{
    if (!ui_->listing_->document()->isModified())
        return true;
    const QString name = current_file_.isOpen() ? QDir::toNativeSeparators(current_file_.fileName())
                                                : tr("in the editor");
    const QMessageBox::StandardButton answer = QMessageBox::warning(
        this, tr("Unsaved script"), tr("The script %1 has unsaved changes.").arg(name),
        QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, QMessageBox::Save);
    switch (answer) {
    case QMessageBox::Save:
        return save();
    case QMessageBox::Discard:
        return true;
    default:
        return false;
    }
}

void ScriptWidget::file_changed()
{
    SettingsStore settings;
    if (current_file_.isOpen())
        settings.setValue(setting(FILE_KEY),
                          QFileInfo(current_file_.fileName()).absoluteFilePath());
    else
        settings.remove(setting(FILE_KEY));
    update_title();
}

void ScriptWidget::show_text(const QString& text)
{
    // Replacing the text marks the document modified for a moment: no title tells that.
    replacing_text_ = true;
    ui_->listing_->setPlainText(text);
    ui_->listing_->document()->setModified(false);
    replacing_text_ = false;
    update_title();
}

void ScriptWidget::update_title()
{
    const QString now = title();
    if (replacing_text_ || now == told_title_)
        return;
    told_title_ = now;
    Q_EMIT title_changed(now);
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
        file_changed();
        return false;
    }
    QTextStream in(read.content);
    in.setCodec("UTF-8");
    QString text = in.readAll();
    // The file's last newline ends its last line; saving writes it back.
    if (text.endsWith('\n'))
        text.chop(1);
    show_text(text);
    file_changed();
    return true;
}

bool ScriptWidget::save_file(const QString& path)
{
    // A refused name does not become the script's file: reopening a named pipe would block.
    if (const QString why = why_not_writable(path); !why.isEmpty()) {
        add_trace_info(tr("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), why));
        return false;
    }
    if (current_file_.isOpen())
        current_file_.close();
    current_file_.setFileName(path);
    // Written beside and renamed over the file when complete, so a failure midway (a full
    // disk, a file we may not write) leaves the stored script as it was.
    const QString why = save_whole(path, (ui_->listing_->toPlainText() + '\n').toUtf8());
    // The stored file, saved or not, is the one Run runs.
    current_file_.open(QIODevice::ReadOnly | QIODevice::Text);
    if (!why.isEmpty())
        add_trace_info(tr("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), why));
    else
        ui_->listing_->document()->setModified(false);
    file_changed();
    return why.isEmpty();
}

void ScriptWidget::on_load_button__clicked()
{
    if (settle_edits())
        load();
}

void ScriptWidget::on_save_button__clicked() { save(); }

void ScriptWidget::on_close_button__clicked()
{
    if (settle_edits())
        close();
}

void ScriptWidget::on_run_button__clicked()
{
    if (script_controller_->is_running())
        return;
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
    // Through the runner, so that points of the last run still on their way are dropped too.
    if (!path.isEmpty() && !ui_->plot_->keep_box()->isChecked())
        script_controller_->clear_plot();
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

void ScriptWidget::script_exited(int status)
{
    set_running(false);
    add_trace_info(tr("Script ended by os.exit(%1)").arg(status));
}

} // namespace korvan::gui

#include "registers/SpiLogPane.hpp"

#include "common/SaveWhole.hpp"

#include "registers/SpiLogModel.hpp"
#include "registers/SpiScript.hpp"
#include "ui_SpiLogForm.h"

#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QScrollBar>

#include <set>

namespace korvan::gui {

SpiLogPane::SpiLogPane(QWidget* parent) : SpiLogPane(SpiLog::DEFAULT_CAPACITY, parent) {}

SpiLogPane::SpiLogPane(std::size_t capacity, QWidget* parent)
    : QWidget(parent), ui_(new Ui_SpiLogForm), log_(std::make_shared<SpiLog>(capacity)),
      model_(new SpiLogModel(log_, this))
{
    ui_->setupUi(this);
    ui_->table_->setModel(model_);
    // Rows of one height let the view place a hundred thousand of them without measuring any.
    QHeaderView* rows = ui_->table_->verticalHeader();
    rows->setSectionResizeMode(QHeaderView::Fixed);
    rows->setDefaultSectionSize(fontMetrics().height() + 4);
    // Widths from the font rather than the contents, which would be measured on every refresh.
    QHeaderView* columns = ui_->table_->horizontalHeader();
    const auto width = [this](const char* sample) {
        return fontMetrics().horizontalAdvance(QString::fromUtf8(sample)) + 16;
    };
    columns->resizeSection(SpiLogModel::TIME_COLUMN, width("00:00:00.000"));
    columns->resizeSection(SpiLogModel::DIRECTION_COLUMN, width("\u2192"));
    columns->resizeSection(SpiLogModel::REGISTER_COLUMN, width("Register"));

    connect(&refresh_timer_, &QTimer::timeout, this, &SpiLogPane::refresh);
    refresh_timer_.start(REFRESH_PERIOD_MS);
}

SpiLogPane::~SpiLogPane() { delete ui_; }

void SpiLogPane::set_register_names(std::vector<std::pair<unsigned, QString>> names)
{
    model_->set_register_names(std::move(names));
}

void SpiLogPane::set_notation(ScaleNotation notation) { model_->set_notation(notation); }

void SpiLogPane::refresh()
{
    const QScrollBar* bar = ui_->table_->verticalScrollBar();
    const bool at_bottom = bar->value() == bar->maximum();
    if (model_->refresh() && at_bottom)
        ui_->table_->scrollToBottom();
}

void SpiLogPane::on_pause_button__toggled(bool checked)
{
    log_->set_paused(checked);
    // The button says what it does next.
    ui_->pause_button_->setText(checked ? tr("Resume") : tr("Pause"));
    // What came before the pause is shown at once.
    if (checked)
        refresh();
}

void SpiLogPane::on_clear_button__clicked() { model_->clear(); }

bool SpiLogPane::save_log(const QString& path)
{
    refresh();
    constexpr int HEX_RADIX = 16;
    QString text;
    // Each exchange read once, so its two lines agree; one the log has written over since the
    // refresh is left out.
    for (std::size_t k = 0; k < model_->exchange_count(); ++k) {
        const auto entry = model_->entry(k);
        if (!entry)
            continue;
        for (const bool sent : {true, false}) {
            const auto cell = [&](int column) {
                return model_->text(*entry, sent, column, HEX_RADIX);
            };
            text += cell(SpiLogModel::TIME_COLUMN) + '\t' + cell(SpiLogModel::DIRECTION_COLUMN) +
                    '\t' + cell(SpiLogModel::REGISTER_COLUMN) + "\t0x" +
                    cell(SpiLogModel::DATA_COLUMN).toUpper() + '\n';
        }
    }
    return write_file(path, text);
}

bool SpiLogPane::save_script(const QString& path)
{
    return write_file(path, spi_script(script_exchanges(), model_->register_names(),
                                       QDateTime::currentDateTime()));
}

std::vector<korvan::SpiExchange> SpiLogPane::script_exchanges()
{
    std::set<std::size_t> chosen;
    for (const QModelIndex& index : ui_->table_->selectionModel()->selectedIndexes())
        chosen.insert(static_cast<std::size_t>(index.row()) / 2);
    std::vector<korvan::SpiExchange> exchanges;
    const auto take = [this, &exchanges](std::size_t exchange) {
        if (const auto entry = model_->entry(exchange))
            exchanges.push_back(entry->exchange);
    };
    if (!chosen.empty()) {
        for (const std::size_t exchange : chosen)
            take(exchange);
        return exchanges;
    }
    // Without a selection everything recorded so far goes; a refresh with rows selected could
    // push some of them out.
    refresh();
    exchanges.reserve(model_->exchange_count());
    for (std::size_t k = 0; k < model_->exchange_count(); ++k)
        take(k);
    return exchanges;
}

bool SpiLogPane::write_file(const QString& path, const QString& text)
{
    const QString why = save_whole(path, text.toUtf8());
    if (why.isEmpty())
        return true;
    QMessageBox::critical(this, tr("Critical error"),
                          tr("Cannot write %1: %2").arg(QDir::toNativeSeparators(path), why),
                          QMessageBox::Ok);
    return false;
}

void SpiLogPane::on_save_log_button__clicked()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Save the SPI log"), QString(),
                                                      tr("Text files (*.txt);;All files (*)"));
    if (!path.isEmpty())
        save_log(path);
}

void SpiLogPane::on_save_script_button__clicked()
{
    const QString path =
        QFileDialog::getSaveFileName(this, tr("Save the writes as a script"), QString(),
                                     tr("Lua scripts (*.lua);;All files (*)"));
    if (!path.isEmpty())
        save_script(path);
}

} // namespace korvan::gui

#include "registers/DebugWidget.hpp"

#include "common/BenchHealth.hpp"
#include "common/BoundedRead.hpp"
#include "common/SaveWhole.hpp"
#include "common/SettingsSaver.hpp"
#include "common/SettingsStore.hpp"
#include "common/WritablePath.hpp"
#include "registers/BitCellDelegate.hpp"
#include "registers/DebugController.hpp"
#include "registers/RegisterMark.hpp"
#include "registers/RegisterSetFile.hpp"
#include "registers/RegisterWords.hpp"
#include "registers/SpiLogPane.hpp"
#include "registers/SpiWord.hpp"
#include "ui_DebugForm.h"
#include "widgets/QRegisterField.hpp"

#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalBlocker>
#include <QTableWidgetItem>

#include <algorithm>
#include <optional>
#include <utility>

namespace korvan::gui {

namespace {

const QColor FIELD_BACKGROUND(223, 254, 253, 255);
constexpr int NAME_COLUMN_AFTER_BITS = 3;
// A value is a non-negative qint64: bit 63 and above are none of its bits.
constexpr int VALUE_BITS = 63;
constexpr int LOG_START_WIDTH = 280;
constexpr int MIN_BIT_COLUMN_WIDTH = 22;
constexpr int VALUE_DIGITS = 12;

QFont bold_font(int points)
{
    QFont font(QObject::tr("Helvetica"), points);
    font.setBold(true);
    return font;
}

// Names and blanks of the table are shown, never edited: only bit cells take input.
QTableWidgetItem* read_only(QTableWidgetItem* item)
{
    item->setFlags(item->flags() & ~Qt::ItemIsEditable);
    return item;
}

} // namespace

DebugWidget::DebugWidget(korvan::controller::Debug* controller, BenchHealth& health,
                         QWidget* parent)
    : QWidget(parent), ui_(new Ui_DebugForm), debug_controller_(nullptr), health_(health)
{
    ui_->setupUi(this);
    ui_->registers_table_->setItemDelegate(new BitCellDelegate(ui_->registers_table_));
    // The table takes what the log beside it does not need; the log starts narrow.
    ui_->log_splitter_->setStretchFactor(0, 1);
    ui_->log_splitter_->setStretchFactor(1, 0);
    ui_->log_splitter_->setSizes({LOG_START_WIDTH * 3, LOG_START_WIDTH});
    debug_controller_ = controller;
}

DebugWidget::~DebugWidget()
{
    delete debug_controller_;
    delete ui_;
}

void DebugWidget::initialize()
{
    ui_->registers_table_->setRowCount(0);
    ui_->registers_table_->setColumnCount(get_capacity() + HEADER_SIZE);
    set_common_header();
    debug_controller_->initialize(*this);
    RegisterNames names;
    for (std::size_t i = 0; i < num_of_registers(); ++i)
        names.emplace_back(accordance_[i], QString::fromStdString(names_[i]));
    ui_->spi_log_->set_register_names(std::move(names));
    debug_controller_->observe_spi(ui_->spi_log_->log());
    ui_->registers_table_->resizeColumnsToContents();
    ui_->registers_table_->setColumnWidth(
        get_capacity(), fontMetrics().horizontalAdvance(QString(VALUE_DIGITS, '0')));
    ui_->registers_table_->resizeRowsToContents();
    ui_->registers_table_->verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    SettingsStore settings;
    read_settings(settings);
    follow_image(debug_controller_->chip_words());
    chip_tools::sdk::save_periodically(*this, [this] { save_settings(); });
}

void DebugWidget::set_common_header()
{
    const int capacity = get_capacity();
    QStringList labels;
    for (int bit = capacity - 1; bit >= 0; --bit)
        labels << QString::number(bit);
    labels << tr("value") << tr("write") << tr("read") << tr("register");
    QTableWidget* table = ui_->registers_table_;
    table->setHorizontalHeaderLabels(labels);
    table->horizontalHeader()->setFont(bold_font(10));
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // The bits share the width; buttons and name keep what their contents need, and the value
    // room for a dozen digits (a longer binary value scrolls inside its field).
    QHeaderView* header = table->horizontalHeader();
    header->setMinimumSectionSize(MIN_BIT_COLUMN_WIDTH);
    for (int column = capacity + 1; column < capacity + HEADER_SIZE; ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    header->setSectionResizeMode(capacity, QHeaderView::Interactive);
}

void DebugWidget::add_register(const korvan::chip::Register& reg)
{
    QTableWidget* table = ui_->registers_table_;
    table->setRowCount(table->rowCount() + 2);
    const int name_row = static_cast<int>(last_column());
    for (int column = 0; column < get_capacity(); ++column)
        table->setItem(name_row, column, read_only(new QTableWidgetItem));
    write_header(QString::fromStdString(reg.name()));
    write_fields(reg.fields());
    const int bit_row = name_row + 1;
    for (int column = 0; column < get_capacity(); ++column)
        table->setItem(bit_row, column, new QTableWidgetItem("0"));
    accordance_.push_back(reg.command());
    names_.push_back(reg.name());
}

void DebugWidget::write_header(const QString& name)
{
    const int row = static_cast<int>(last_column());
    const int capacity = get_capacity();
    add_register_name(name, row, capacity + NAME_COLUMN_AFTER_BITS);
    add_read_button(row, capacity + 2);
    add_write_button(row, capacity + 1);
    add_value_field(row, capacity);
}

void DebugWidget::add_register_name(const QString& name, int row, int column)
{
    ui_->registers_table_->setSpan(row, column, 2, 1);
    auto* item = read_only(new QTableWidgetItem(name));
    item->setFont(bold_font(10));
    ui_->registers_table_->setItem(row, column, item);
}

void DebugWidget::add_write_button(int row, int column)
{
    ui_->registers_table_->setSpan(row, column, 2, 1);
    auto* button = new QPushButton(QStringLiteral("W"));
    connect(button, &QPushButton::clicked, this, [this, row] { write_register(row); });
    ui_->registers_table_->setCellWidget(row, column, button);
}

void DebugWidget::add_read_button(int row, int column)
{
    ui_->registers_table_->setSpan(row, column, 2, 1);
    auto* button = new QPushButton(QStringLiteral("R"));
    connect(button, &QPushButton::clicked, this, [this, row] { read_register(row); });
    ui_->registers_table_->setCellWidget(row, column, button);
}

void DebugWidget::add_value_field(int row, int column)
{
    ui_->registers_table_->setSpan(row, column, 2, 1);
    auto* field = new QRegisterField;
    field->set_length(get_capacity());
    connect(field, &QRegisterField::value_changed, this, [this, row] { update_bits(row); });
    ui_->registers_table_->setCellWidget(row, column, field);
}

void DebugWidget::write_fields(const korvan::chip::Register::Fields& fields)
{
    const int row = static_cast<int>(last_column());
    int start = get_capacity();
    for (const auto& [name, length] : fields) {
        start -= length;
        // A map whose fields outgrow the register has no room left for the rest.
        if (start < 0 || length == 0)
            break;
        auto* item = read_only(new QTableWidgetItem(QString::fromStdString(name)));
        item->setFont(bold_font(8));
        item->setTextAlignment(Qt::AlignCenter);
        item->setBackground(FIELD_BACKGROUND);
        // A one-bit column is too narrow for most names.
        const int low = get_capacity() - start - length;
        item->setToolTip(
            length == 1 ? tr("%1: bit %2").arg(item->text()).arg(low)
                        : tr("%1: bits %2-%3").arg(item->text()).arg(low + length - 1).arg(low));
        if (length > 1)
            ui_->registers_table_->setSpan(row, start, 1, length);
        ui_->registers_table_->setItem(row, start, item);
    }
}

std::size_t DebugWidget::num_of_registers() const { return accordance_.size(); }
std::size_t DebugWidget::last_column() const { return 2 * num_of_registers(); }

std::size_t DebugWidget::num_of_rows() const
{
    return static_cast<std::size_t>(ui_->registers_table_->rowCount());
}

std::size_t DebugWidget::num_of_columns() const
{
    return static_cast<std::size_t>(ui_->registers_table_->columnCount());
}

unsigned char DebugWidget::get_capacity() const { return debug_controller_->registers_capacity(); }

unsigned char DebugWidget::get_command(int row) const
{
    return accordance_[static_cast<std::size_t>(row) / 2];
}

int DebugWidget::get_row(unsigned char command) const
{
    const auto found = std::find(accordance_.begin(), accordance_.end(), command);
    return 2 * static_cast<int>(found - accordance_.begin()) + 1;
}

qint64 DebugWidget::register_value(int row) const
{
    const auto* field =
        qobject_cast<QRegisterField*>(ui_->registers_table_->cellWidget(row, get_capacity()));
    return field ? field->value() : 0;
}

void DebugWidget::set_register_value(int row, qint64 value)
{
    if (auto* field =
            qobject_cast<QRegisterField*>(ui_->registers_table_->cellWidget(row, get_capacity())))
        field->set_value(value);
}

void DebugWidget::update_bits(int row)
{
    const qint64 value = register_value(row);
    const int capacity = get_capacity();
    // The cells follow the value; they are no edit to take back into it.
    const QSignalBlocker blocker(ui_->registers_table_);
    for (int column = capacity - 1; column >= 0; --column) {
        QTableWidgetItem* item = ui_->registers_table_->item(row + 1, column);
        if (!item)
            continue;
        const int shift = capacity - 1 - column;
        const QString bit =
            QString::number(shift < VALUE_BITS ? static_cast<unsigned>((value >> shift) & 1) : 0);
        if (item->text() != bit)
            item->setText(bit);
    }
    mark_register(row);
}

void DebugWidget::mark_register(int row)
{
    // A register block being built has no name to mark yet.
    if (static_cast<std::size_t>(row) / 2 >= num_of_registers())
        return;
    const RegisterMark mark = register_mark(image_[get_command(row)], register_value(row));
    QTableWidgetItem* name =
        ui_->registers_table_->item(row, get_capacity() + NAME_COLUMN_AFTER_BITS);
    const QSignalBlocker blocker(ui_->registers_table_);
    name->setBackground(mark.background);
    name->setToolTip(mark.why);
    if (QWidget* field = ui_->registers_table_->cellWidget(row, get_capacity()))
        field->setToolTip(mark.why);
}

void DebugWidget::follow_image(const korvan::ChipImage::Words& image)
{
    const korvan::ChipImage::Words before = std::exchange(image_, image);
    for (std::size_t i = 0; i < num_of_registers(); ++i) {
        const std::optional<std::uint32_t>& word = image_[accordance_[i]];
        if (word && word != before[accordance_[i]])
            set_register_value(static_cast<int>(2 * i), static_cast<qint64>(*word));
    }
    for (std::size_t i = 0; i < num_of_registers(); ++i)
        mark_register(static_cast<int>(2 * i));
}

void DebugWidget::on_registers_table__cellChanged(int row, int column)
{
    const int capacity = get_capacity();
    if (row % 2 == 0 || column >= capacity)
        return;
    const int value_row = row - 1;
    const QString text = ui_->registers_table_->item(row, column)->text();
    const int shift = capacity - 1 - column;
    if ((text == QLatin1String("0") || text == QLatin1String("1")) && shift < VALUE_BITS) {
        const qint64 mask = qint64(1) << shift;
        const qint64 value = register_value(value_row);
        set_register_value(value_row, text == QLatin1String("1") ? value | mask : value & ~mask);
    }
    // Anything else is refused: the cell shows its bit of the value again.
    update_bits(value_row);
}

void DebugWidget::write_register(int row)
{
    const auto* field =
        qobject_cast<QRegisterField*>(ui_->registers_table_->cellWidget(row, get_capacity()));
    if (field)
        debug_controller_->write_register(get_command(row),
                                          static_cast<unsigned int>(field->value()));
}

void DebugWidget::read_register(int row) { debug_controller_->read_register(get_command(row)); }

void DebugWidget::update_register(unsigned char command, unsigned int value)
{
    set_register_value(get_row(command) - 1, static_cast<qint64>(value));
}

void DebugWidget::change_notation(ScaleNotation notation)
{
    for (std::size_t i = 0; i < num_of_registers(); ++i)
        if (auto* field = qobject_cast<QRegisterField*>(
                ui_->registers_table_->cellWidget(static_cast<int>(2 * i), get_capacity())))
            field->set_notation(notation);
    ui_->spi_log_->set_notation(notation);
}

void DebugWidget::io_error(const QString& reason)
{
    io_failed_ = true;
    health_.report(this, reason);
}

void DebugWidget::show_file_error(const QString& path, const QString& text)
{
    QMessageBox::warning(this, QFileInfo(path).fileName(), text, QMessageBox::Ok);
}

QString DebugWidget::bad_line(const QString& path, const std::string& problem)
{
    return tr("%1, %2.").arg(path, QString::fromStdString(problem));
}

void DebugWidget::walk_registers(void (DebugWidget::*step)(int row))
{
    io_failed_ = false;
    for (std::size_t i = 0; i < num_of_registers() && !io_failed_; ++i)
        (this->*step)(static_cast<int>(2 * i));
}

void DebugWidget::write_all() { walk_registers(&DebugWidget::write_register); }
void DebugWidget::read_all() { walk_registers(&DebugWidget::read_register); }
void DebugWidget::on_write_all_button__clicked() { write_all(); }
void DebugWidget::on_read_all_button__clicked() { read_all(); }

void DebugWidget::write_settings(QSettings& settings)
{
    settings.beginGroup(SETTINGS_GROUP);
    for (int i = 0; i < ui_->registers_table_->rowCount() / 2; ++i)
        settings.setValue(QStringLiteral("register%1").arg(i), register_value(2 * i));
    settings.endGroup();
}

void DebugWidget::read_settings(QSettings& settings)
{
    settings.beginGroup(SETTINGS_GROUP);
    for (int i = 0; i < ui_->registers_table_->rowCount() / 2; ++i)
        set_register_value(2 * i, settings.value(QStringLiteral("register%1").arg(i)).toLongLong());
    settings.endGroup();
}

void DebugWidget::save_register_set(const QString& path)
{
    save_settings();
    // Checked before QSettings opens it, which reads the file first: a named pipe would block.
    if (const QString why = why_not_writable(path); !why.isEmpty()) {
        show_file_error(path, tr("Could not save the register set to %1: %2.").arg(path, why));
        return;
    }
    QSettings file(path, QSettings::IniFormat);
    write_settings(file);
    file.sync();
    if (file.status() != QSettings::NoError)
        show_file_error(
            path,
            tr("Could not save the register set to %1: the file cannot be written.").arg(path));
}

void DebugWidget::load_register_set(const QString& path)
{
    QFile file(path);
    const BoundedRead read = read_bounded(file, MAX_REGISTER_FILE_BYTES);
    if (!read.ok) {
        show_file_error(path, tr("Could not read %1: %2.").arg(path, read.problem));
        return;
    }
    const RegisterSetFile set =
        read_register_set(read.content.toStdString(), SETTINGS_GROUP.toStdString(),
                          num_of_registers(), get_capacity());
    if (!set.has_section) {
        show_file_error(
            path, tr("%1 holds no register set: it has no [%2] section. The table is unchanged.")
                      .arg(path, SETTINGS_GROUP));
        return;
    }
    if (set.problem) {
        show_file_error(path, bad_line(path, *set.problem) + tr(" The table is unchanged."));
        return;
    }
    for (std::size_t i = 0; i < set.values.size(); ++i)
        set_register_value(static_cast<int>(2 * i), static_cast<qint64>(set.values[i]));
    save_settings();
}

void DebugWidget::export_words(const QString& path)
{
    std::vector<RegisterWord> words;
    for (std::size_t i = 0; i < num_of_registers(); ++i)
        words.push_back({accordance_[i], names_[i],
                         static_cast<std::uint32_t>(register_value(static_cast<int>(2 * i)))});
    // Written aside and renamed into place: a failed export leaves an older file whole.
    const QString why = save_whole(path, QByteArray::fromStdString(format_register_words(words)));
    if (!why.isEmpty())
        show_file_error(path, tr("Could not export the register set to %1: %2.").arg(path, why));
}

void DebugWidget::import_words(const QString& path)
{
    QFile file(path);
    const BoundedRead read = read_bounded(file, MAX_REGISTER_FILE_BYTES);
    if (!read.ok) {
        show_file_error(path, tr("Could not read %1: %2.").arg(path, read.problem));
        return;
    }
    std::vector<RegisterWord> known;
    for (std::size_t i = 0; i < num_of_registers(); ++i)
        known.push_back({accordance_[i], names_[i], 0});
    std::vector<RegisterWord> words;
    if (const auto error =
            parse_register_words(read.content.toStdString(), known, get_capacity(), words)) {
        show_file_error(path, bad_line(path, *error) + tr(" Nothing was imported."));
        return;
    }
    for (const RegisterWord& word : words)
        update_register(static_cast<unsigned char>(word.command), word.value);
}

void DebugWidget::on_save_button__clicked()
{
    const QString path = QFileDialog::getSaveFileName(nullptr, QString(), QString(), QString());
    if (!path.isEmpty())
        save_register_set(path);
}

void DebugWidget::on_load_button__clicked()
{
    const QString path = QFileDialog::getOpenFileName(nullptr, QString(), QString(), QString());
    if (!path.isEmpty())
        load_register_set(path);
}

void DebugWidget::on_export_button__clicked()
{
    const QString path = QFileDialog::getSaveFileName(this, tr("Export SPI words"), QString(),
                                                      tr("SPI words (*.txt);;All files (*)"));
    if (!path.isEmpty())
        export_words(path);
}

void DebugWidget::on_import_button__clicked()
{
    const QString path = QFileDialog::getOpenFileName(this, tr("Import SPI words"), QString(),
                                                      tr("SPI words (*.txt);;All files (*)"));
    if (!path.isEmpty())
        import_words(path);
}

void DebugWidget::closeEvent(QCloseEvent* event)
{
    save_settings();
    QWidget::closeEvent(event);
}

void DebugWidget::save_settings()
{
    SettingsStore settings;
    write_settings(settings);
}

} // namespace korvan::gui

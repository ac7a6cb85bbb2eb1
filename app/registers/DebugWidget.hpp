#pragma once

#include "widgets/ScaleNotation.hpp"

#include <korvan/ChipImage.hpp>
#include <korvan/KorvanChip.hpp>

#include <QString>
#include <QWidget>

#include <cstddef>
#include <string>
#include <vector>

class QCloseEvent;
class QSettings;
class Ui_DebugForm;

namespace korvan::controller {
class Debug;
}

namespace korvan::gui {

class BenchHealth;

// The "Debug" tab: one two-row block per register of the chip map, the value in the current
// notation with the field names over one editable cell per bit (most significant at the
// left), "W" and "R" to write and read the register. The register set is kept between runs and
// can go to and come from register-set files (INI) and lists of SPI words. The table follows
// the bench's chip image, and marks a register whose value it shows is not what the image
// holds, or that the image does not know.
class DebugWidget : public QWidget {
    Q_OBJECT

public:
    // Columns after the bit columns: value, write, read, register.
    static constexpr quint8 HEADER_SIZE = 4;
    // A list of SPI words is a line per register, a register set in an INI file as many keys
    // beside whatever notes share the file: a few hundred bytes, a few KiB. Larger files are
    // refused unread beyond this.
    static constexpr qint64 MAX_REGISTER_FILE_BYTES = 256 * 1024;

    // Takes ownership of the controller; health, which shows the bench's failures, must
    // outlive the panel.
    DebugWidget(korvan::controller::Debug* controller, BenchHealth& health,
                QWidget* parent = nullptr);
    ~DebugWidget() override;

    // Builds the table from the chip map and loads the values stored between runs.
    void initialize();
    void add_register(const korvan::chip::Register& reg);

    std::size_t num_of_registers() const;
    // The first row of the next register block.
    std::size_t last_column() const;
    std::size_t num_of_rows() const;
    std::size_t num_of_columns() const;
    unsigned char get_capacity() const;

    // What the file buttons do once a name is chosen. A file that cannot be read or written,
    // holds no register set, has a bad line (named with its number) or is larger than
    // MAX_REGISTER_FILE_BYTES, is reported and changes nothing.
    void save_register_set(const QString& path);
    void load_register_set(const QString& path);
    void export_words(const QString& path);
    void import_words(const QString& path);
    // Every register in map order, as "W" or "R" would; the first failure ends the walk.
    void write_all();
    void read_all();
    // Shows what the image holds for every register whose entry changed since the image last
    // followed (an edit not yet written stays elsewhere), then marks every register anew.
    void follow_image(const korvan::ChipImage::Words& image);

public Q_SLOTS:
    void update_register(unsigned char command, unsigned int value);
    void change_notation(ScaleNotation notation);

private Q_SLOTS:
    void on_registers_table__cellChanged(int row, int column);
    void on_save_button__clicked();
    void on_load_button__clicked();
    void io_error(const QString& reason);
    void write_register(int row);
    void read_register(int row);
    void on_write_all_button__clicked();
    void on_read_all_button__clicked();
    void on_export_button__clicked();
    void on_import_button__clicked();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    // Connects its results to the two slots above.
    friend class korvan::controller::Debug;

    void read_settings(QSettings& settings);
    void write_settings(QSettings& settings);
    // Into the program's settings store.
    void save_settings();
    unsigned char get_command(int row) const;
    int get_row(unsigned char command) const;
    void set_register_value(int row, qint64 value);
    qint64 register_value(int row) const;
    void update_bits(int row);
    void mark_register(int row);
    void set_common_header();
    void write_header(const QString& name);
    void add_register_name(const QString& name, int row, int column);
    void add_write_button(int row, int column);
    void add_read_button(int row, int column);
    void add_value_field(int row, int column);
    void write_fields(const korvan::chip::Register::Fields& fields);
    void walk_registers(void (DebugWidget::*step)(int row));
    // A file the tab could not read or write: the box is titled with the file's name.
    void show_file_error(const QString& path, const QString& text);
    // "<file>, line N: what is wrong.", the start of the message about a bad register file.
    static QString bad_line(const QString& path, const std::string& problem);

    const QString SETTINGS_GROUP = QStringLiteral("DebugWindow");
    Ui_DebugForm* ui_;
    std::vector<unsigned char> accordance_;
    // Register names in table order, for the lists of SPI words.
    std::vector<std::string> names_;
    korvan::controller::Debug* debug_controller_;
    BenchHealth& health_;
    // Set by a failure, so a walk over every register stops at the first.
    bool io_failed_ = false;
    // The chip image as the table last followed it.
    korvan::ChipImage::Words image_{};
};

} // namespace korvan::gui

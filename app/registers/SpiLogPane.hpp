#pragma once

#include "registers/SpiLog.hpp"
#include "widgets/ScaleNotation.hpp"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

class Ui_SpiLogForm;

namespace korvan::gui {

class SpiLogModel;

// The SPI exchanges with the chip as they happen: a table of words sent and received, refreshed
// a few times a second however fast they come, with pause, clear, saving as text and saving the
// register writes as a Lua script.
class SpiLogPane : public QWidget {
    Q_OBJECT

public:
    // The view takes what is new at most this often.
    static constexpr int REFRESH_PERIOD_MS = 250;

    // capacity: the exchanges the log and the table keep.
    SpiLogPane(std::size_t capacity, QWidget* parent);
    // With the default capacity, as a form creates it.
    explicit SpiLogPane(QWidget* parent = nullptr);
    ~SpiLogPane() override;

    // What the board's observer records into, on any thread; it may outlive the pane.
    std::shared_ptr<SpiLog> log() const { return log_; }

    // Command code to register name, from the chip map.
    void set_register_names(std::vector<std::pair<unsigned, QString>> names);

    // Every row as a line of text, the data in hexadecimal. A failure is shown in a box and
    // gives false.
    bool save_log(const QString& path);
    // The register writes as a Lua script: of the selected rows if there are any, else of all.
    // A failure is shown in a box and gives false.
    bool save_script(const QString& path);

public Q_SLOTS:
    void set_notation(ScaleNotation notation);
    // Takes into the table what was recorded since the last refresh; the timer calls it.
    void refresh();

private Q_SLOTS:
    void on_pause_button__toggled(bool checked);
    void on_clear_button__clicked();
    void on_save_log_button__clicked();
    void on_save_script_button__clicked();

private:
    bool write_file(const QString& path, const QString& text);
    std::vector<korvan::SpiExchange> script_exchanges();

    Ui_SpiLogForm* ui_;
    std::shared_ptr<SpiLog> log_;
    SpiLogModel* model_;
    QTimer refresh_timer_;
};

} // namespace korvan::gui

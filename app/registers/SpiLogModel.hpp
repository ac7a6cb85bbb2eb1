#pragma once

#include "registers/SpiLog.hpp"
#include "registers/SpiWord.hpp"
#include "widgets/ScaleNotation.hpp"

#include <QAbstractTableModel>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace korvan::gui {

// The SPI log as table rows: each exchange gives two, the word sent and then the word received.
// A received row is named after the register whose content it carries, which for the shift
// after a select is the selected register, not the shift command's.
//
// The rows are read from the log itself, never copied: they are the exchanges the log held at
// the last refresh.
class SpiLogModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { TIME_COLUMN, DIRECTION_COLUMN, REGISTER_COLUMN, DATA_COLUMN, COLUMN_COUNT };

    explicit SpiLogModel(std::shared_ptr<SpiLog> log, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Takes in what the log recorded since the last refresh and lets go of what it no longer
    // holds; false when nothing changed.
    bool refresh();
    // Empties the log and the rows.
    void clear();

    void set_register_names(RegisterNames names);
    const RegisterNames& register_names() const { return names_; }
    void set_notation(ScaleNotation notation);

    std::size_t exchange_count() const { return static_cast<std::size_t>(next_ - first_); }
    // Row r shows exchange r / 2; none once the log has reused its slot, which a refresh drops.
    std::optional<SpiLog::Entry> entry(std::size_t exchange) const;
    // A cell as shown, with the data in the given radix: of a row, or of the sent or the
    // received row of an entry.
    QString text(int row, int column, int radix) const;
    QString text(const SpiLog::Entry& entry, bool sent, int column, int radix) const;

private:
    std::shared_ptr<SpiLog> log_;
    // The sequences the rows show, first to next (exclusive).
    std::uint64_t first_;
    std::uint64_t next_;
    RegisterNames names_;
    ScaleNotation notation_ = HEX;
};

} // namespace korvan::gui

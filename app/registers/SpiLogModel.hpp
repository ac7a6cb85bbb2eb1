#pragma once

#include "registers/SpiLog.hpp"
#include "registers/SpiWord.hpp"
#include "widgets/ScaleNotation.hpp"

#include <QAbstractTableModel>
#include <QString>
#include <QVariant>

#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

namespace korvan::gui {

// The SPI log as table rows: each exchange gives two, the word sent and then the word received.
// A received row is named after the register whose content it carries, which for the shift
// after a select is the selected register, not the shift command's.
class SpiLogModel : public QAbstractTableModel {
    Q_OBJECT

public:
    enum Column { TIME_COLUMN, DIRECTION_COLUMN, REGISTER_COLUMN, DATA_COLUMN, COLUMN_COUNT };

    // Holds at most bound exchanges; the oldest leave as new ones come.
    explicit SpiLogModel(std::size_t bound, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;

    // Entries oldest first. after_gap: exchanges were missed before the first of them, so the
    // last one held is not its predecessor.
    void append(const std::vector<SpiLog::Entry>& entries, bool after_gap);
    // Whatever comes next follows a gap.
    void break_chain() { previous_.reset(); }
    void clear();

    void set_register_names(RegisterNames names);
    const RegisterNames& register_names() const { return names_; }
    void set_notation(ScaleNotation notation);

    std::size_t exchange_count() const { return items_.size(); }
    // Row r shows exchange r / 2.
    const SpiLog::Entry& entry(std::size_t exchange) const { return items_[exchange].entry; }
    // A cell as shown, with the data in the given radix.
    QString text(int row, int column, int radix) const;

private:
    struct Item {
        SpiLog::Entry entry;
        unsigned carried; // the command code of the register the received word holds
    };

    Item make_item(const SpiLog::Entry& entry);

    std::size_t bound_;
    std::deque<Item> items_;
    std::optional<korvan::SpiExchange> previous_;
    RegisterNames names_;
    ScaleNotation notation_ = HEX;
};

} // namespace korvan::gui

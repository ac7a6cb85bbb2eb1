#include "registers/SpiLogModel.hpp"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <climits>
#include <utility>

namespace korvan::gui {

namespace {

constexpr int ROWS_PER_EXCHANGE = 2;
// Row numbers are ints.
constexpr std::size_t BOUND_MAX = INT_MAX / ROWS_PER_EXCHANGE;

QString local_time(std::chrono::system_clock::time_point stamp)
{
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(stamp.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("hh:mm:ss.zzz"));
}

} // namespace

SpiLogModel::SpiLogModel(std::size_t bound, QObject* parent)
    : QAbstractTableModel(parent), bound_(std::clamp<std::size_t>(bound, 1, BOUND_MAX))
{
}

int SpiLogModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(items_.size()) * ROWS_PER_EXCHANGE;
}

int SpiLogModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : COLUMN_COUNT;
}

QVariant SpiLogModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    if (role == Qt::DisplayRole)
        return text(index.row(), index.column(), notation_);
    if (role == Qt::TextAlignmentRole && index.column() == DATA_COLUMN)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant SpiLogModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
    case TIME_COLUMN:
        return tr("Time");
    case DIRECTION_COLUMN:
        return QString();
    case REGISTER_COLUMN:
        return tr("Register");
    case DATA_COLUMN:
        return tr("Data");
    default:
        return {};
    }
}

QString SpiLogModel::text(int row, int column, int radix) const
{
    const Item& item = items_[static_cast<std::size_t>(row / ROWS_PER_EXCHANGE)];
    const bool sent = row % ROWS_PER_EXCHANGE == 0;
    const korvan::SpiExchange& exchange = item.entry.exchange;
    switch (column) {
    case TIME_COLUMN:
        return local_time(item.entry.stamp);
    case DIRECTION_COLUMN:
        return sent ? QStringLiteral("\u2192") : QStringLiteral("\u2190");
    case REGISTER_COLUMN:
        return register_name(names_, sent ? spi_command(exchange.sent) : item.carried);
    case DATA_COLUMN:
        return QString::number(spi_data(sent ? exchange.sent : exchange.received), radix);
    default:
        return {};
    }
}

SpiLogModel::Item SpiLogModel::make_item(const SpiLog::Entry& entry)
{
    const bool selected = previous_ && spi_command(previous_->sent) == SELECT_COMMAND;
    const unsigned carried =
        selected ? spi_data(previous_->sent) & 0xFu : spi_command(entry.exchange.sent);
    previous_ = entry.exchange;
    return {entry, carried};
}

void SpiLogModel::append(const std::vector<SpiLog::Entry>& entries, bool after_gap)
{
    if (after_gap)
        break_chain();
    if (entries.empty())
        return;
    // Of a batch larger than the bound only its newest part stays; the one before it still
    // names what the first kept shift carries.
    const std::size_t skip = entries.size() > bound_ ? entries.size() - bound_ : 0;
    if (skip > 0)
        previous_ = entries[skip - 1].exchange;
    const std::size_t added = entries.size() - skip;
    const std::size_t total = items_.size() + added;
    const std::size_t dropped = total > bound_ ? total - bound_ : 0;

    if (dropped > 0 && dropped == items_.size()) {
        // Everything held goes: one reset is far cheaper for the view than removing each row.
        beginResetModel();
        items_.clear();
        for (std::size_t k = skip; k < entries.size(); ++k)
            items_.push_back(make_item(entries[k]));
        endResetModel();
        return;
    }
    if (dropped > 0) {
        beginRemoveRows(QModelIndex(), 0, static_cast<int>(dropped) * ROWS_PER_EXCHANGE - 1);
        items_.erase(items_.begin(), items_.begin() + static_cast<std::ptrdiff_t>(dropped));
        endRemoveRows();
    }
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(added) * ROWS_PER_EXCHANGE - 1);
    for (std::size_t k = skip; k < entries.size(); ++k)
        items_.push_back(make_item(entries[k]));
    endInsertRows();
}

void SpiLogModel::clear()
{
    beginResetModel();
    items_.clear();
    previous_.reset();
    endResetModel();
}

void SpiLogModel::set_register_names(RegisterNames names)
{
    names_ = std::move(names);
    if (!items_.empty())
        Q_EMIT dataChanged(index(0, REGISTER_COLUMN), index(rowCount() - 1, REGISTER_COLUMN),
                           {Qt::DisplayRole});
}

void SpiLogModel::set_notation(ScaleNotation notation)
{
    notation_ = notation;
    if (!items_.empty())
        Q_EMIT dataChanged(index(0, DATA_COLUMN), index(rowCount() - 1, DATA_COLUMN),
                           {Qt::DisplayRole});
}

} // namespace korvan::gui

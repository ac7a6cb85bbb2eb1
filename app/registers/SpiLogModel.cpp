#include "registers/SpiLogModel.hpp"

#include <QDateTime>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <utility>

namespace korvan::gui {

namespace {

constexpr int ROWS_PER_EXCHANGE = 2;
// Row numbers are ints: a larger log shows its newest exchanges.
constexpr std::uint64_t BOUND_MAX = INT_MAX / ROWS_PER_EXCHANGE;

QString local_time(std::chrono::system_clock::time_point stamp)
{
    const auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(stamp.time_since_epoch()).count();
    return QDateTime::fromMSecsSinceEpoch(ms).toString(QStringLiteral("hh:mm:ss.zzz"));
}

} // namespace

SpiLogModel::SpiLogModel(std::shared_ptr<SpiLog> log, QObject* parent)
    : QAbstractTableModel(parent), log_(std::move(log))
{
    const SpiLog::Span held = log_->held();
    first_ = next_ = held.first;
}

int SpiLogModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(exchange_count()) * ROWS_PER_EXCHANGE;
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

std::optional<SpiLog::Entry> SpiLogModel::entry(std::size_t exchange) const
{
    return log_->entry(first_ + exchange);
}

QString SpiLogModel::text(int row, int column, int radix) const
{
    const auto entry = this->entry(static_cast<std::size_t>(row / ROWS_PER_EXCHANGE));
    return entry ? text(*entry, row % ROWS_PER_EXCHANGE == 0, column, radix) : QString();
}

QString SpiLogModel::text(const SpiLog::Entry& entry, bool sent, int column, int radix) const
{
    const korvan::SpiExchange& exchange = entry.exchange;
    switch (column) {
    case TIME_COLUMN:
        return local_time(entry.stamp);
    case DIRECTION_COLUMN:
        return sent ? QStringLiteral("\u2192") : QStringLiteral("\u2190");
    case REGISTER_COLUMN:
        return register_name(names_, sent ? spi_command(exchange.sent) : entry.carried);
    case DATA_COLUMN:
        return QString::number(spi_data(sent ? exchange.sent : exchange.received), radix);
    default:
        return {};
    }
}

bool SpiLogModel::refresh()
{
    const SpiLog::Span held = log_->held();
    const std::uint64_t first = std::max(held.first, held.next - std::min(held.next, BOUND_MAX));
    if (first == first_ && held.next == next_)
        return false;
    if (first >= next_ || first_ == next_) {
        // Everything shown goes: one reset is far cheaper for the view than removing each row.
        beginResetModel();
        first_ = first;
        next_ = held.next;
        endResetModel();
        return true;
    }
    if (first > first_) {
        beginRemoveRows(QModelIndex(), 0, static_cast<int>(first - first_) * ROWS_PER_EXCHANGE - 1);
        first_ = first;
        endRemoveRows();
    }
    if (held.next > next_) {
        const int from = rowCount();
        beginInsertRows(QModelIndex(), from,
                        from + static_cast<int>(held.next - next_) * ROWS_PER_EXCHANGE - 1);
        next_ = held.next;
        endInsertRows();
    }
    return true;
}

void SpiLogModel::clear()
{
    beginResetModel();
    log_->clear();
    // Whatever is recorded from here on is taken in by the next refresh.
    first_ = next_ = log_->held().first;
    endResetModel();
}

void SpiLogModel::set_register_names(RegisterNames names)
{
    names_ = std::move(names);
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, REGISTER_COLUMN), index(rowCount() - 1, REGISTER_COLUMN),
                           {Qt::DisplayRole});
}

void SpiLogModel::set_notation(ScaleNotation notation)
{
    notation_ = notation;
    if (rowCount() > 0)
        Q_EMIT dataChanged(index(0, DATA_COLUMN), index(rowCount() - 1, DATA_COLUMN),
                           {Qt::DisplayRole});
}

} // namespace korvan::gui

#include "registers/SpiLog.hpp"

#include <algorithm>

namespace korvan::gui {

SpiLog::SpiLog(std::size_t capacity) : ring_(std::max<std::size_t>(capacity, 1)) {}

void SpiLog::record(const korvan::SpiExchange& exchange)
{
    if (paused_.load(std::memory_order_relaxed))
        return;
    // Stamped before the lock to keep the lock short; threads racing for it may store stamps
    // a few nanoseconds out of order, far below the milliseconds the view shows.
    const auto stamp = std::chrono::system_clock::now();
    std::lock_guard<std::mutex> hold(mutex_);
    ring_[write_slot_] = Entry{stamp, exchange, next_};
    if (++write_slot_ == ring_.size())
        write_slot_ = 0;
    ++next_;
    if (next_ - first_ > ring_.size())
        ++first_;
}

std::uint64_t SpiLog::entries_since(std::uint64_t sequence, std::vector<Entry>& out) const
{
    std::lock_guard<std::mutex> hold(mutex_);
    const std::uint64_t wanted = sequence + 1;
    const std::uint64_t from = std::max(wanted, first_);
    if (from >= next_)
        return from - wanted;
    // At most two runs of slots: up to the end of the ring, then from its start.
    const std::size_t capacity = ring_.size();
    const auto slot = static_cast<std::size_t>((from - 1) % capacity);
    const auto count = static_cast<std::size_t>(next_ - from);
    const std::size_t first_run = std::min(count, capacity - slot);
    const auto begin = ring_.begin();
    out.insert(out.end(), begin + static_cast<std::ptrdiff_t>(slot),
               begin + static_cast<std::ptrdiff_t>(slot + first_run));
    out.insert(out.end(), begin, begin + static_cast<std::ptrdiff_t>(count - first_run));
    return from - wanted;
}

void SpiLog::clear()
{
    std::lock_guard<std::mutex> hold(mutex_);
    first_ = next_;
}

std::size_t SpiLog::size() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return static_cast<std::size_t>(next_ - first_);
}

} // namespace korvan::gui

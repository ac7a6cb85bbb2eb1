#include "registers/SpiLog.hpp"

#include "registers/SpiWord.hpp"

#include <algorithm>

namespace korvan::gui {

namespace {

using std::chrono::milliseconds;

constexpr std::uint32_t WORD_MASK = 0xFFFFFF;
constexpr std::uint64_t STAMP_MAX = (std::uint64_t{1} << 40) - 1;

} // namespace

SpiLog::SpiLog(std::size_t capacity)
    : capacity_(std::max<std::size_t>(capacity, 1)),
      start_(std::chrono::floor<milliseconds>(std::chrono::system_clock::now())),
      ring_(capacity_ + capacity_ / 4)
{
}

void SpiLog::record(const korvan::SpiExchange& exchange)
{
    if (paused_.load(std::memory_order_relaxed))
        return;
    // Stamped before the lock to keep the lock short; threads racing for it may store stamps
    // a few nanoseconds out of order, far below the milliseconds the view shows. A clock set
    // back before the log began stamps its beginning.
    const auto since_start =
        std::chrono::duration_cast<milliseconds>(std::chrono::system_clock::now() - start_).count();
    const std::uint64_t stamp =
        since_start < 0 ? 0 : std::min(static_cast<std::uint64_t>(since_start), STAMP_MAX);
    const unsigned command = spi_command(exchange.sent);
    std::lock_guard<std::mutex> hold(mutex_);
    Stored& slot = ring_[write_slot_];
    slot.sent = exchange.sent & WORD_MASK;
    slot.received = exchange.received & WORD_MASK;
    slot.read = exchange.read ? 1 : 0;
    slot.carried = selected_.value_or(command);
    slot.stamp_high = static_cast<std::uint32_t>(stamp >> 32);
    slot.stamp_low = static_cast<std::uint32_t>(stamp);
    if (command == SELECT_COMMAND)
        selected_ = spi_data(exchange.sent) & 0xFu;
    else
        selected_.reset();
    if (++write_slot_ == ring_.size())
        write_slot_ = 0;
    ++next_;
    if (next_ - first_ > capacity_)
        ++first_;
}

SpiLog::Span SpiLog::held() const
{
    std::lock_guard<std::mutex> hold(mutex_);
    return {first_, next_};
}

std::optional<SpiLog::Entry> SpiLog::entry(std::uint64_t sequence) const
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (sequence == 0 || sequence >= next_ || next_ - sequence > ring_.size())
        return std::nullopt;
    const Stored& slot = ring_[static_cast<std::size_t>((sequence - 1) % ring_.size())];
    const std::uint64_t stamp = std::uint64_t{slot.stamp_high} << 32 | slot.stamp_low;
    return Entry{
        start_ + milliseconds(stamp), {slot.sent, slot.received, slot.read != 0}, slot.carried};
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

void SpiLog::set_paused(bool paused)
{
    std::lock_guard<std::mutex> hold(mutex_);
    if (!paused && paused_.load(std::memory_order_relaxed))
        selected_.reset();
    paused_.store(paused, std::memory_order_relaxed);
}

} // namespace korvan::gui

#pragma once

#include <korvan/SpiObserver.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace korvan::gui {

// The newest SPI exchanges of the bench, fed from the board's observer on whatever thread made
// each exchange and read by the GUI at its own pace. Recording takes one short lock and never
// allocates, so a script writing in a tight loop pays little for being watched; each exchange
// is held in 12 bytes, so the default bound with its margin costs a megabyte and a half.
//
// Every recorded exchange gets a sequence, counted from 1; clearing does not restart it, so a
// reader's last sequence stays meaningful.
class SpiLog {
public:
    static constexpr std::size_t DEFAULT_CAPACITY = 100000;

    struct Entry {
        // To the millisecond.
        std::chrono::system_clock::time_point stamp;
        korvan::SpiExchange exchange;
        // The command code of the register whose content the received word carries: for the
        // shift right after a select the selected register, else the word's own command.
        unsigned carried;
    };

    // The sequences held, first to next (exclusive); first == next when empty.
    struct Span {
        std::uint64_t first;
        std::uint64_t next;
    };

    // A capacity of 0 is taken as 1.
    explicit SpiLog(std::size_t capacity = DEFAULT_CAPACITY);
    SpiLog(const SpiLog&) = delete;
    SpiLog& operator=(const SpiLog&) = delete;

    // Any thread. Once the log is full the oldest entry makes room; while paused the exchange
    // is dropped.
    void record(const korvan::SpiExchange& exchange);

    Span held() const;
    // The exchange with that sequence while its slot still holds it. One that has left the log
    // (pushed out by the bound, or cleared) stays readable for capacity / 4 more records, so a
    // view refreshed at its own pace can still show the rows it has yet to drop.
    std::optional<Entry> entry(std::uint64_t sequence) const;

    void clear();
    std::size_t size() const;
    std::size_t capacity() const { return capacity_; }

    // The first exchange after a pause never counts as following the last one before it.
    void set_paused(bool paused);
    bool paused() const { return paused_.load(std::memory_order_relaxed); }

private:
    // Stamps are milliseconds since the log began: 40 bits last 34 years.
    struct Stored {
        std::uint32_t sent : 24;
        std::uint32_t carried : 4;
        std::uint32_t read : 1;
        std::uint32_t : 3;
        std::uint32_t received : 24;
        std::uint32_t stamp_high : 8;
        std::uint32_t stamp_low;
    };
    static_assert(sizeof(Stored) == 12);

    const std::size_t capacity_;
    const std::chrono::system_clock::time_point start_;
    mutable std::mutex mutex_;
    // Guarded by mutex_: entry k lives in slot (k - 1) % ring_.size(), so the slot to write
    // next follows next_ and never needs resetting.
    std::vector<Stored> ring_;
    std::size_t write_slot_ = 0;
    std::uint64_t next_ = 1;  // the sequence the next recorded exchange gets
    std::uint64_t first_ = 1; // the oldest sequence still held
    // The register the last exchange selected, if it was a select: what the next shift carries.
    std::optional<unsigned> selected_;
    std::atomic<bool> paused_{false};
};

} // namespace korvan::gui

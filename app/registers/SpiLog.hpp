#pragma once

#include <korvan/SpiObserver.hpp>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace korvan::gui {

// The newest SPI exchanges of the bench, fed from the board's observer on whatever thread made
// each exchange and read by the GUI at its own pace. Recording takes one short lock and never
// allocates, so a script writing in a tight loop pays little for being watched.
class SpiLog {
public:
    static constexpr std::size_t DEFAULT_CAPACITY = 100000;

    struct Entry {
        std::chrono::system_clock::time_point stamp;
        korvan::SpiExchange exchange;
        // Counts every exchange recorded since construction, from 1; clearing does not restart
        // it, so a reader's last sequence stays meaningful.
        std::uint64_t sequence;
    };

    // A capacity of 0 is taken as 1.
    explicit SpiLog(std::size_t capacity = DEFAULT_CAPACITY);
    SpiLog(const SpiLog&) = delete;
    SpiLog& operator=(const SpiLog&) = delete;

    // Any thread. Once the ring is full the oldest entry makes room; while paused the exchange
    // is dropped.
    void record(const korvan::SpiExchange& exchange);

    // Appends to out, oldest first, the held entries whose sequence is above the given one (0
    // for all of them). Returns how many entries above it are no longer held, pushed out by
    // the bound or cleared: the reader has a gap before what it got.
    std::uint64_t entries_since(std::uint64_t sequence, std::vector<Entry>& out) const;

    void clear();
    std::size_t size() const;
    std::size_t capacity() const { return ring_.size(); }

    void set_paused(bool paused) { paused_.store(paused, std::memory_order_relaxed); }
    bool paused() const { return paused_.load(std::memory_order_relaxed); }

private:
    mutable std::mutex mutex_;
    // Guarded by mutex_: entry k lives in slot (k - 1) % capacity, so the slot to write next
    // follows next_ and never needs resetting.
    std::vector<Entry> ring_;
    std::size_t write_slot_ = 0;
    std::uint64_t next_ = 1;  // the sequence the next recorded exchange gets
    std::uint64_t first_ = 1; // the oldest sequence still held; first_ == next_ when empty
    std::atomic<bool> paused_{false};
};

} // namespace korvan::gui

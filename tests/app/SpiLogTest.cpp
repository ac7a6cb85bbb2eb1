#include "SpiExchanges.hpp"

#include "registers/SpiLog.hpp"
#include "registers/SpiScript.hpp"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

using korvan::SpiExchange;
using korvan::gui::RegisterNames;
using korvan::gui::spi_script;
using korvan::gui::SpiLog;

namespace {

std::vector<SpiLog::Entry> entries_since(const SpiLog& log, std::uint64_t sequence,
                                         std::uint64_t* lost = nullptr)
{
    std::vector<SpiLog::Entry> out;
    const std::uint64_t gone = log.entries_since(sequence, out);
    if (lost)
        *lost = gone;
    return out;
}

// The log's sequences and what was sent, in order.
using Contents = std::vector<std::pair<std::uint64_t, std::uint32_t>>;

Contents contents(const std::vector<SpiLog::Entry>& e)
{
    Contents out;
    for (const SpiLog::Entry& entry : e)
        out.emplace_back(entry.sequence, entry.exchange.sent);
    return out;
}

} // namespace

TEST(SpiLog, KeepsTheNewestAndSequencesContinue)
{
    SpiLog log(5);
    const auto before = std::chrono::system_clock::now();
    for (std::uint32_t k = 1; k <= 12; ++k)
        log.record(read(k, k << 4));
    const auto after = std::chrono::system_clock::now();

    EXPECT_EQ(log.size(), 5u);
    std::uint64_t lost = 0;
    const auto held = entries_since(log, 0, &lost);
    // Sequences 8..12 sit across the ring's end, so both runs of the copy are exercised.
    EXPECT_EQ(contents(held), (Contents{{8, 8}, {9, 9}, {10, 10}, {11, 11}, {12, 12}}));
    EXPECT_EQ(lost, 7u);
    for (const SpiLog::Entry& entry : held) {
        EXPECT_EQ(entry.exchange.received, entry.exchange.sent << 4);
        EXPECT_TRUE(entry.exchange.read);
        EXPECT_GE(entry.stamp, before);
        EXPECT_LE(entry.stamp, after);
    }

    log.clear();
    EXPECT_EQ(log.size(), 0u);
    log.record(write(99));
    EXPECT_EQ(contents(entries_since(log, 0)), (Contents{{13, 99}}));
}

TEST(SpiLog, EntriesSinceAcrossTheBound)
{
    SpiLog log(5);
    for (std::uint32_t k = 1; k <= 12; ++k)
        log.record(write(k));
    // The log holds 8..12.
    const struct {
        std::uint64_t since;
        std::uint64_t first;
        std::uint64_t lost;
    } cases[] = {
        {0, 8, 7}, {3, 8, 4}, {7, 8, 0}, {9, 10, 0}, {11, 12, 0}, {12, 13, 0}, {20, 13, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.since);
        std::vector<SpiLog::Entry> out{SpiLog::Entry{}}; // appended to, never replaced
        EXPECT_EQ(log.entries_since(c.since, out), c.lost);
        ASSERT_EQ(out.size(), 1 + (13 - c.first));
        for (std::size_t k = 1; k < out.size(); ++k) {
            EXPECT_EQ(out[k].sequence, c.first + k - 1);
            EXPECT_EQ(out[k].exchange.sent, c.first + k - 1);
        }
    }

    // Cleared entries a reader had not taken count as lost too.
    log.clear();
    log.record(write(13));
    std::uint64_t lost = 0;
    EXPECT_EQ(contents(entries_since(log, 9, &lost)), (Contents{{13, 13}}));
    EXPECT_EQ(lost, 3u);
}

TEST(SpiLog, PauseDropsExchanges)
{
    SpiLog log;
    EXPECT_EQ(log.capacity(), SpiLog::DEFAULT_CAPACITY);
    log.record(write(1));
    log.set_paused(true);
    EXPECT_TRUE(log.paused());
    log.record(write(2));
    log.set_paused(false);
    log.record(write(3));
    EXPECT_EQ(contents(entries_since(log, 0)), (Contents{{1, 1}, {2, 3}}));
}

// Three recording threads and a reader taking batches as the GUI does: every exchange arrives
// once, whole, in its thread's order, under consecutive sequences.
TEST(SpiLog, ConcurrentRecordsAllKeptWhole)
{
    constexpr std::uint32_t PER_THREAD = 200000;
    constexpr std::uint32_t THREADS = 3;
    SpiLog log(THREADS * PER_THREAD);
    const auto exchange = [](std::uint32_t thread, std::uint32_t k) {
        const std::uint32_t sent = thread << 20 | k;
        return SpiExchange{sent, ~sent & 0xFFFFFF, k % 2 == 1};
    };
    // Released together, so the writers overlap instead of each finishing before the next
    // has started.
    std::atomic<std::uint32_t> ready{0};
    std::vector<std::thread> writers;
    for (std::uint32_t t = 0; t < THREADS; ++t)
        writers.emplace_back([&, t] {
            ++ready;
            while (ready.load() < THREADS)
                std::this_thread::yield();
            for (std::uint32_t k = 0; k < PER_THREAD; ++k)
                log.record(exchange(t, k));
        });

    std::vector<SpiLog::Entry> taken;
    std::uint64_t seen = 0;
    std::uint64_t lost = 0;
    while (taken.size() < THREADS * PER_THREAD) {
        // Polled as the GUI's timer does, leaving the processors to the writers meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        lost += log.entries_since(seen, taken);
        if (!taken.empty())
            seen = taken.back().sequence;
    }
    for (std::thread& writer : writers)
        writer.join();

    EXPECT_EQ(lost, 0u);
    EXPECT_EQ(log.size(), THREADS * PER_THREAD);
    std::array<std::uint32_t, THREADS> next{};
    std::size_t faults = 0;
    for (std::size_t k = 0; k < taken.size(); ++k) {
        const SpiExchange& e = taken[k].exchange;
        const std::uint32_t thread = e.sent >> 20;
        const std::uint32_t index = e.sent & 0xFFFFF;
        const bool whole = thread < THREADS && taken[k].sequence == k + 1 &&
                           e.received == (~e.sent & 0xFFFFFF) && e.read == (index % 2 == 1);
        if (!whole || index != next[thread]++)
            ++faults;
    }
    EXPECT_EQ(faults, 0u);
    EXPECT_EQ(next, (std::array<std::uint32_t, THREADS>{PER_THREAD, PER_THREAD, PER_THREAD}));
}

TEST(SpiScript, WritesOnlyTheRegisterWrites)
{
    const RegisterNames names{{0, "ref"}, {8, "ctr1"}, {10, "ctr2"}, {14, "read"}};
    const QDateTime recorded(QDate(2024, 5, 17), QTime(9, 30, 5));
    const QString header =
        "-- Recorded from the SPI log of the korvan bench, 2024-05-17 09:30:05.\n"
        "local s = Stand.new()\n";
    const struct {
        const char* what;
        std::vector<SpiExchange> exchanges;
        const char* lines;
    } cases[] = {
        {"nothing", {}, ""},
        {"single write", {write(0x812345)}, "s:write_register(8, 0x12345)  -- ctr1\n"},
        {"zero data, code zero", {write(0x000000)}, "s:write_register(0, 0x0)  -- ref\n"},
        {"write with read-back is one line",
         {write(0xAABCDE, 0x000001), write(0xAABCDE, 0xAABCDE)},
         "s:write_register(10, 0xABCDE)  -- ctr2\n"},
        {"different words in a row both stay",
         {write(0x800001), write(0x800002)},
         "s:write_register(8, 0x1)  -- ctr1\ns:write_register(8, 0x2)  -- ctr1\n"},
        {"the same word again after another write",
         {write(0x800001), write(0xA00005), write(0x800001)},
         "s:write_register(8, 0x1)  -- ctr1\ns:write_register(10, 0x5)  -- ctr2\n"
         "s:write_register(8, 0x1)  -- ctr1\n"},
        {"a read between the same two writes keeps both",
         {write(0x800001), read(0xE00008), read(0xB00000, 0x800001), write(0x800001)},
         "s:write_register(8, 0x1)  -- ctr1\ns:write_register(8, 0x1)  -- ctr1\n"},
        {"select and shift leave no line", {read(0xE00008), read(0xB00000, 0x812345)}, ""},
        {"a write to the select register leaves no line", {write(0xE00008)}, ""},
        {"unknown command skipped",
         {write(0x300001), write(0xB00000), write(0x812345)},
         "s:write_register(8, 0x12345)  -- ctr1\n"},
        {"read flag wins over a register code", {read(0x812345)}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(spi_script(c.exchanges, names, recorded), header + c.lines);
    }
}

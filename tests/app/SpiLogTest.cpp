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

// The log's sequences and what was sent, oldest first.
using Contents = std::vector<std::pair<std::uint64_t, std::uint32_t>>;

Contents contents(const SpiLog& log)
{
    Contents out;
    const SpiLog::Span held = log.held();
    for (std::uint64_t sequence = held.first; sequence < held.next; ++sequence) {
        const auto entry = log.entry(sequence);
        EXPECT_TRUE(entry) << sequence;
        if (entry)
            out.emplace_back(sequence, entry->exchange.sent);
    }
    return out;
}

} // namespace

TEST(SpiLog, KeepsTheNewestAndSequencesContinue)
{
    SpiLog log(5);
    const auto before =
        std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    for (std::uint32_t k = 1; k <= 12; ++k)
        log.record(read(k, k << 4));
    const auto after = std::chrono::system_clock::now();

    EXPECT_EQ(log.size(), 5u);
    // Sequences 8..12 sit across the ring's end.
    EXPECT_EQ(contents(log), (Contents{{8, 8}, {9, 9}, {10, 10}, {11, 11}, {12, 12}}));
    for (std::uint64_t sequence = 8; sequence <= 12; ++sequence) {
        const SpiLog::Entry entry = *log.entry(sequence);
        EXPECT_EQ(entry.exchange.received, entry.exchange.sent << 4);
        EXPECT_TRUE(entry.exchange.read);
        EXPECT_GE(entry.stamp, before);
        EXPECT_LE(entry.stamp, after);
    }

    log.clear();
    EXPECT_EQ(log.size(), 0u);
    log.record(write(99));
    EXPECT_EQ(contents(log), (Contents{{13, 99}}));
}

// Entries that have left stay readable until their slot is reused, a quarter of the capacity
// later; the words are kept whole, all 24 bits of each.
TEST(SpiLog, EntriesLeftStayReadableUntilTheirSlotIsReused)
{
    SpiLog log(8);
    for (std::uint32_t k = 1; k <= 12; ++k)
        log.record({0xF00000 | k, 0xABCDE0 | k, k % 2 == 0});
    EXPECT_EQ(log.held().first, 5u);
    EXPECT_EQ(log.held().next, 13u);
    log.clear();
    EXPECT_EQ(log.held().first, 13u);
    const struct {
        std::uint64_t sequence;
        bool readable;
    } cases[] = {{0, false}, {1, false}, {2, false},  {3, true},  {4, true},
                 {5, true},  {12, true}, {13, false}, {99, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sequence);
        const auto entry = log.entry(c.sequence);
        ASSERT_EQ(entry.has_value(), c.readable);
        if (!entry)
            continue;
        const auto k = static_cast<std::uint32_t>(c.sequence);
        EXPECT_EQ(entry->exchange.sent, 0xF00000 | k);
        EXPECT_EQ(entry->exchange.received, 0xABCDE0 | k);
        EXPECT_EQ(entry->exchange.read, k % 2 == 0);
    }
}

// What the received word of each exchange carries: after a select, the selected register,
// though the select itself has left a log holding one exchange; after a pause, nothing from
// before it.
TEST(SpiLog, TheShiftAfterASelectCarriesTheSelectedRegister)
{
    const struct {
        const char* what;
        void (*between)(SpiLog&);
        unsigned carried;
    } cases[] = {
        {"right after", [](SpiLog&) {}, 8},
        {"the select cleared", [](SpiLog& log) { log.clear(); }, 8},
        {"another select between", [](SpiLog& log) { log.record(read(0xE0000A)); }, 10},
        {"a write between", [](SpiLog& log) { log.record(write(0xA00001)); }, 11},
        {"a pause between",
         [](SpiLog& log) {
             log.set_paused(true);
             log.set_paused(false);
         },
         11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SpiLog log(1);
        log.record(read(0xE00008));
        c.between(log);
        log.record(read(0xB00000, 0x812345));
        const auto shift = log.entry(log.held().first);
        ASSERT_TRUE(shift);
        EXPECT_EQ(shift->exchange.sent, 0xB00000u);
        EXPECT_EQ(shift->carried, c.carried);
    }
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
    EXPECT_EQ(contents(log), (Contents{{1, 1}, {2, 3}}));
}

// Three recording threads and a reader taking what is new as the GUI does: every exchange
// arrives once, whole, in its thread's order, under consecutive sequences.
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

    std::vector<SpiExchange> taken;
    std::uint64_t next = 1;
    std::size_t unreadable = 0;
    while (taken.size() < THREADS * PER_THREAD) {
        // Polled as the GUI's timer does, leaving the processors to the writers meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const SpiLog::Span held = log.held();
        EXPECT_EQ(held.first, 1u);
        for (; next < held.next; ++next) {
            const auto entry = log.entry(next);
            if (entry)
                taken.push_back(entry->exchange);
            else
                ++unreadable;
        }
        if (unreadable > 0)
            break;
    }
    for (std::thread& writer : writers)
        writer.join();

    EXPECT_EQ(unreadable, 0u);
    EXPECT_EQ(log.size(), THREADS * PER_THREAD);
    std::array<std::uint32_t, THREADS> expected{};
    std::size_t faults = 0;
    for (const SpiExchange& e : taken) {
        const std::uint32_t thread = e.sent >> 20;
        const std::uint32_t index = e.sent & 0xFFFFF;
        const bool whole =
            thread < THREADS && e.received == (~e.sent & 0xFFFFFF) && e.read == (index % 2 == 1);
        if (!whole || index != expected[thread]++)
            ++faults;
    }
    EXPECT_EQ(faults, 0u);
    EXPECT_EQ(expected, (std::array<std::uint32_t, THREADS>{PER_THREAD, PER_THREAD, PER_THREAD}));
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

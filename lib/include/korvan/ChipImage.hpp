#pragma once

#include <korvan/KorvanChip.hpp>

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace korvan {

// What the bench believes the chip's registers hold: per command code, the data word it last
// wrote there or read back, or nothing while it does not know (from a connect, a disconnect or
// a reset, and after an exchange with the register that failed, until the register is written
// or read again).
//
// Threads. The bench records and forgets, on whichever thread made the exchange (the GUI, the
// script runner, a network client's), while it holds the board, so the image changes in the
// order the chip did. Everything else is for any thread at any time: snapshot() and
// generation() never wait.
//
// Change notification. generation() counts the changes; a reader that polls compares it with
// the snapshot it last took. Listeners are told instead, on the writer's thread, possibly with
// the board held: the first change after arm() calls every listener once, and later changes
// call nobody until arm() is called again, so a flood of writes costs each write one relaxed
// load. A reader arms, then takes its snapshot: it hears of every change after that snapshot.
class ChipImage {
public:
    static constexpr std::size_t COMMANDS = chip::MAX_COMMAND + 1;
    using Words = std::array<std::optional<std::uint32_t>, COMMANDS>;
    struct Snapshot {
        // generation() just before the words were taken: they are at least as new as that.
        std::uint64_t generation = 0;
        Words words;
    };
    // Must return quickly and must neither wait for the board nor add or remove listeners; it
    // may arm() and take a snapshot.
    using Listener = std::function<void()>;
    using ListenerId = std::size_t;

    ChipImage() = default;
    ChipImage(const ChipImage&) = delete;
    ChipImage& operator=(const ChipImage&) = delete;

    // For the bench. A command above chip::MAX_COMMAND is not a register and is ignored.
    void record(unsigned command, std::uint32_t word);
    void forget(unsigned command);
    void forget_all();

    Snapshot snapshot() const;
    std::optional<std::uint32_t> word(unsigned command) const;
    std::uint64_t generation() const;

    void arm();
    // A listener added is called from the next armed change on; once remove_listener returns,
    // the listener is not running and is never called again.
    ListenerId add_listener(Listener listener);
    void remove_listener(ListenerId id);

private:
    // A slot holds KNOWN with the word in the low 32 bits, or 0 when unknown.
    static constexpr std::uint64_t KNOWN = std::uint64_t(1) << 32;

    void store(unsigned command, std::uint64_t slot);
    void changed();

    std::array<std::atomic<std::uint64_t>, COMMANDS> slots_{};
    std::atomic<std::uint64_t> generation_{0};
    std::atomic<bool> armed_{false};

    // Held while the listeners run, so that removing one waits for them.
    std::mutex listeners_mutex_;
    std::vector<std::pair<ListenerId, Listener>> listeners_;
    ListenerId next_id_ = 0;
};

} // namespace korvan

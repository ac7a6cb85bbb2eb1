#include <korvan/ChipImage.hpp>

#include <algorithm>

namespace korvan {

void ChipImage::record(unsigned command, std::uint32_t word) { store(command, KNOWN | word); }

void ChipImage::forget(unsigned command) { store(command, 0); }

void ChipImage::forget_all()
{
    for (std::atomic<std::uint64_t>& slot : slots_)
        slot.store(0, std::memory_order_relaxed);
    changed();
}

void ChipImage::store(unsigned command, std::uint64_t slot)
{
    if (command >= COMMANDS)
        return;
    slots_[command].store(slot, std::memory_order_relaxed);
    changed();
}

void ChipImage::changed()
{
    // Release: a reader that sees the new generation sees the slots written before it.
    generation_.fetch_add(1, std::memory_order_release);
    if (!armed_.load(std::memory_order_relaxed) || !armed_.exchange(false))
        return;
    std::lock_guard<std::mutex> hold(listeners_mutex_);
    for (const auto& [id, listener] : listeners_)
        listener();
}

ChipImage::Snapshot ChipImage::snapshot() const
{
    Snapshot taken;
    taken.generation = generation();
    for (std::size_t command = 0; command < COMMANDS; ++command)
        taken.words[command] = word(static_cast<unsigned>(command));
    return taken;
}

std::optional<std::uint32_t> ChipImage::word(unsigned command) const
{
    if (command >= COMMANDS)
        return std::nullopt;
    const std::uint64_t slot = slots_[command].load(std::memory_order_relaxed);
    if (!(slot & KNOWN))
        return std::nullopt;
    return static_cast<std::uint32_t>(slot);
}

std::uint64_t ChipImage::generation() const { return generation_.load(std::memory_order_acquire); }

void ChipImage::arm() { armed_.store(true); }

ChipImage::ListenerId ChipImage::add_listener(Listener listener)
{
    std::lock_guard<std::mutex> hold(listeners_mutex_);
    listeners_.emplace_back(next_id_, std::move(listener));
    return next_id_++;
}

void ChipImage::remove_listener(ListenerId id)
{
    std::lock_guard<std::mutex> hold(listeners_mutex_);
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(),
                                    [id](const auto& entry) { return entry.first == id; }),
                     listeners_.end());
}

} // namespace korvan

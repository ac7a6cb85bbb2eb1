#pragma once

#include <array>
#include <cstdint>
#include <mutex>

namespace chip_tools::scpi {

// The bits of a SCPI status register: bit 15 is never used.
constexpr std::uint16_t GROUP_BITS = 0x7FFF;
constexpr std::size_t GROUP_BIT_COUNT = 15;

// An instrument's condition as a client's status samples it: the bits as they are now and, for
// each, how often it has risen, so that a rise between two samples is an event even when the
// bit fell again before the second. A condition known only by its bits leaves the counts 0.
struct ConditionSample {
    std::uint16_t bits = 0;
    std::array<std::uint32_t, GROUP_BIT_COUNT> rises{};
};

// A condition the instrument keeps for every client, counting each bit's rises. Any thread.
class ConditionRegister {
public:
    void set(std::uint16_t bits);
    ConditionSample sample() const;

private:
    mutable std::mutex mutex_;
    ConditionSample now_;
};

} // namespace chip_tools::scpi

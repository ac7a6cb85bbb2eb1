#include <chip_tools/scpi/ConditionRegister.hpp>

namespace chip_tools::scpi {

void ConditionRegister::set(std::uint16_t bits)
{
    bits &= GROUP_BITS;
    std::lock_guard<std::mutex> lock(mutex_);
    const auto risen = static_cast<std::uint16_t>(bits & ~now_.bits);
    for (std::size_t bit = 0; bit < GROUP_BIT_COUNT; ++bit) {
        if ((risen >> bit & 1U) != 0)
            ++now_.rises[bit];
    }
    now_.bits = bits;
}

ConditionSample ConditionRegister::sample() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return now_;
}

} // namespace chip_tools::scpi

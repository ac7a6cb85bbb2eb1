#include <korvan/KorvanChip.hpp>

namespace korvan::chip {

namespace {

constexpr unsigned WORD_BITS = 32;

// The low width bits of a word set; shifting a 32-bit value by 32 or more is undefined, and a
// width that large covers the whole word anyway.
std::uint32_t low_bits(unsigned width)
{
    return width >= WORD_BITS ? ~std::uint32_t{0} : (std::uint32_t{1} << width) - 1;
}

} // namespace

std::uint32_t Register::FieldSpan::maximum() const { return low_bits(width); }

std::uint32_t Register::FieldSpan::value_in(std::uint32_t word) const
{
    if (lowest_bit >= WORD_BITS)
        return 0;
    return (word >> lowest_bit) & maximum();
}

std::uint32_t Register::FieldSpan::with_value(std::uint32_t word, std::uint32_t value) const
{
    if (lowest_bit >= WORD_BITS)
        return word;
    const std::uint32_t mask = maximum() << lowest_bit;
    return (word & ~mask) | ((value << lowest_bit) & mask);
}

// The data word is a field of its own: from bit 0, as wide as the capacity.
std::uint32_t Chip::word_max() const { return Register::FieldSpan{0, capacity_}.maximum(); }

} // namespace korvan::chip

#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvan::sim {

// The decimal number text writes ("38.4", "+3.", ".5", "1.1e8", "1e+06"), times 10^shift,
// rounded half up to a whole number: exactly, with no double on the way. Nothing when the text
// is not such a number, when it is below zero or when the result does not fit 64 bits.
std::optional<std::uint64_t> shifted_decimal(std::string_view text, int shift);

// n when scale is exactly 10^n for some n from 0 to 18: the scales of the units of frequency.
std::optional<int> decimal_exponent(double scale);

} // namespace korvan::sim

#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>
#include <korvan/ExactHz.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace korvan {

// What a frequency plan takes as a frequency (Fref, the wanted Fvco, the channel step): a
// whole number of microhertz up to 10 THz. Every input is then n / 10^6 Hz with n < 2^64, the
// bound the planner's 128-bit arithmetic is worked out from.
inline constexpr std::uint64_t INPUT_STEPS_PER_HZ = 1'000'000;
inline constexpr std::uint64_t INPUT_MAX_HZ = 10'000'000'000'000;

// Whether value is such an input.
bool is_frequency_input(const ExactHz& value);

// The unit a frequency's text is in, as the power of ten of its hertz.
enum class HzUnit : unsigned { hz = 0, khz = 3, mhz = 6, ghz = 9 };

// Reads a decimal ("3012.345678", "3.012345678e9", ".5", "+10") in unit exactly, never through
// a double. A digit finer than 1 µHz that is not 0 is refused, not rounded, as are a sign of
// minus, empty text, anything that is not such a decimal and a value above 10 THz: then the
// result is incorrect_data_value, value is unchanged and problem, when given, says why.
chip_tools::errcode::errcode_t parse_frequency(std::string_view text, HzUnit unit, ExactHz& value,
                                               std::string* problem = nullptr);

} // namespace korvan

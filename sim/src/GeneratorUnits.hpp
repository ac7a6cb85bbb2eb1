#pragma once

#include <chip_tools/scpi/Parameters.hpp>

#include <cstdint>
#include <optional>
#include <string_view>

namespace korvan::sim {

// A level in dBm: a bare number is in dBm too, the generator's unit.
inline constexpr chip_tools::scpi::Suffix DECIBEL_MILLIWATTS[] = {{"DBM", 1.0}};

// The frequency number writes in a unit of scale hertz, in whole microhertz, the generator's
// resolution (finer digits round half up); nothing when it is below zero or too large.
std::optional<std::uint64_t> frequency_microhertz(std::string_view number, double scale);

// The same, only within the generator's range: the frequencies it can put out.
std::optional<std::uint64_t> settable_microhertz(std::string_view number, double scale);

// A frequency parameter ("110 MHz", "1.1e8") as settable_microhertz takes it, the error its
// client gets when it is none.
chip_tools::scpi::Error parse_settable_frequency(std::string_view parameter,
                                                 std::uint64_t& microhertz);

} // namespace korvan::sim

#pragma once

#include <chip_tools/scpi/Error.hpp>

#include <cstddef>
#include <string_view>

namespace chip_tools::scpi {

// A unit a numeric parameter may carry, with its multiplier: {"MHZ", 1e6}. The text is
// compared without case, so each suffix is listed once, in capitals. SCPI's "M" is milli, but
// "MHZ" is megahertz by the standard's own exception; a table lists what it means.
struct Suffix {
    const char* text;
    double scale;
};

// A decimal number (100, -10, 1.1e8, .5, +3.) followed, with or without white space, by one
// of the suffixes, its value then scaled; without a suffix the number is taken as it stands.
// On success value is set and Error::none returned; otherwise value is unchanged and the
// error says why: data_type (no number), syntax (a number malformed or followed by more than
// a word), invalid_suffix (a word that is none of the suffixes), data_out_of_range (beyond
// what a double holds).
Error parse_number(std::string_view text, const Suffix* suffixes, std::size_t count, double& value);

template <std::size_t N>
Error parse_number(std::string_view text, const Suffix (&suffixes)[N], double& value)
{
    return parse_number(text, suffixes, N, value);
}

// A numeric parameter taken apart the way parse_number reads it: the number as written (sign,
// point and exponent included) and the suffix it carried, null for none. For a caller that reads
// the digits itself, exactly. The errors are parse_number's, but for data_out_of_range: the
// number is not converted.
struct NumberParts {
    std::string_view number;
    const Suffix* suffix = nullptr;
};

Error split_number(std::string_view text, const Suffix* suffixes, std::size_t count,
                   NumberParts& parts);

template <std::size_t N>
Error split_number(std::string_view text, const Suffix (&suffixes)[N], NumberParts& parts)
{
    return split_number(text, suffixes, N, parts);
}

// Frequencies, to hertz. "MAHZ" is the standard's unambiguous megahertz.
inline constexpr Suffix HERTZ[] = {
    {"HZ", 1.0}, {"KHZ", 1e3}, {"MHZ", 1e6}, {"MAHZ", 1e6}, {"GHZ", 1e9}};

// A number without a unit.
Error parse_number(std::string_view text, double& value);

// Decimal data for a count, rounded to a whole number as IEEE 488.2 rounds it for an integer
// setting: data_out_of_range outside least to most, parse_number's errors otherwise.
Error parse_count(std::string_view text, unsigned least, unsigned most, unsigned& value);

// ON, OFF, 1 or 0, in any case; anything else is illegal_parameter_value.
Error parse_boolean(std::string_view text, bool& value);

} // namespace chip_tools::scpi

#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace korvan {

// A decimal number as written: the digits of its mantissa, the point left out, and the power
// of ten they are scaled by ("38.4e2" is 384 times 10^1).
struct DecimalNumber {
    std::string digits;
    long exponent = 0;
    bool negative = false;
};

// Reads the whole text as [sign] digits [. digits] [e [sign] digits], with at least one digit
// in the mantissa; nothing when it is not such a number. For callers that must take a value
// exactly, never through a double. An exponent beyond a million is held there: it then only
// says "far too large" or "far too small", which it still says.
std::optional<DecimalNumber> read_decimal(std::string_view text);

} // namespace korvan

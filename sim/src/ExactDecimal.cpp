#include "ExactDecimal.hpp"

#include <korvan/DecimalNumber.hpp>

#include <algorithm>
#include <string>

namespace korvan::sim {

namespace {

constexpr double POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                    1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};

} // namespace

std::optional<std::uint64_t> shifted_decimal(std::string_view text, int shift)
{
    std::optional<DecimalNumber> number = read_decimal(text);
    if (!number)
        return std::nullopt;
    std::string& digits = number->digits;
    const std::size_t leading_zeros = std::min(digits.find_first_not_of('0'), digits.size());
    digits.erase(0, leading_zeros);
    if (digits.empty())
        return 0;
    if (number->negative)
        return std::nullopt;
    // How many of the digits stand before the point once scaled.
    const long whole = static_cast<long>(digits.size()) + number->exponent + shift;
    // 2^64 has 20 digits: a number of more whole digits than that, without leading zeros, is
    // beyond it whatever they are.
    constexpr long MOST_WHOLE_DIGITS = 20;
    if (whole > MOST_WHOLE_DIGITS)
        return std::nullopt;
    const auto digit = [&digits](long at) {
        return at >= 0 && at < static_cast<long>(digits.size())
                   ? static_cast<unsigned>(digits[static_cast<std::size_t>(at)] - '0')
                   : 0u;
    };
    unsigned __int128 value = 0;
    for (long at = 0; at < whole; ++at)
        value = value * 10 + digit(at);
    // Half up: the first digit left out decides.
    if (digit(whole) >= 5)
        ++value;
    if (value > UINT64_MAX)
        return std::nullopt;
    return static_cast<std::uint64_t>(value);
}

std::optional<int> decimal_exponent(double scale)
{
    const auto found = std::find(std::begin(POWERS_OF_TEN), std::end(POWERS_OF_TEN), scale);
    if (found == std::end(POWERS_OF_TEN))
        return std::nullopt;
    return static_cast<int>(found - std::begin(POWERS_OF_TEN));
}

} // namespace korvan::sim

#include "ExactDecimal.hpp"

#include <algorithm>
#include <cctype>
#include <string>

namespace korvan::sim {

namespace {

// Past this an exponent only says "far too large" or "far too small", which it still says
// when clamped here, and the digit arithmetic stays within an int.
constexpr long EXPONENT_BOUND = 1000;
constexpr double POWERS_OF_TEN[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8, 1e9,
                                    1e10, 1e11, 1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18};

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

struct Scanned {
    std::string digits; // every digit of the mantissa, the point left out
    long whole = 0;     // how many of them stand before the point once the exponent applies
    bool negative = false;
};

std::optional<Scanned> scan(std::string_view text)
{
    Scanned number;
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        number.negative = text[at++] == '-';
    bool point = false;
    for (; at < text.size() && (is_digit(text[at]) || (text[at] == '.' && !point)); ++at) {
        if (text[at] == '.') {
            point = true;
            continue;
        }
        number.digits.push_back(text[at]);
        if (!point)
            ++number.whole;
    }
    if (number.digits.empty())
        return std::nullopt;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        bool negative_exponent = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            negative_exponent = text[at++] == '-';
        if (at == text.size())
            return std::nullopt;
        long exponent = 0;
        for (; at < text.size() && is_digit(text[at]); ++at)
            exponent = std::min(EXPONENT_BOUND, exponent * 10 + (text[at] - '0'));
        number.whole += negative_exponent ? -exponent : exponent;
    }
    if (at != text.size())
        return std::nullopt;
    return number;
}

} // namespace

std::optional<std::uint64_t> shifted_decimal(std::string_view text, int shift)
{
    std::optional<Scanned> number = scan(text);
    if (!number)
        return std::nullopt;
    std::string& digits = number->digits;
    const std::size_t leading_zeros = std::min(digits.find_first_not_of('0'), digits.size());
    digits.erase(0, leading_zeros);
    if (digits.empty())
        return 0;
    if (number->negative)
        return std::nullopt;
    const long whole = number->whole - static_cast<long>(leading_zeros) + shift;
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

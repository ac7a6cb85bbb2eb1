#include <korvan/ExactHz.hpp>

#include "korvan/WideArithmetic.hpp"

#include <algorithm>

namespace korvan {

namespace {

using wide::Wide;

// Digits the text of a frequency keeps after the MHz point.
constexpr unsigned MHZ_DECIMALS = 12;
constexpr std::uint64_t HZ_PER_MHZ = 1'000'000;
// 10^18 times a remainder below 2^64 stays below 2^124, and doubled for rounding below 2^125.
constexpr unsigned MAX_ROUNDED_DECIMALS = 18;

// whole.decimals of numerator / denominator rounded half up to decimals places; exact tells
// whether nothing was rounded away. The remainder is below denominator, so the scaled
// remainder stays below denominator * 10^decimals.
std::string rounded(Wide numerator, Wide denominator, unsigned decimals, bool& exact)
{
    const Wide scale = wide::power_of_ten(decimals);
    Wide whole = numerator / denominator;
    const Wide scaled = numerator % denominator * scale;
    exact = scaled % denominator == 0;
    Wide fraction = exact ? scaled / denominator : (2 * scaled + denominator) / (2 * denominator);
    if (fraction == scale) {
        ++whole;
        fraction = 0;
    }
    if (decimals == 0)
        return wide::to_text(whole);
    std::string digits = wide::to_text(fraction);
    digits.insert(0, decimals - digits.size(), '0');
    return wide::to_text(whole) + "." + digits;
}

std::string without_trailing_zeros(std::string decimal)
{
    if (decimal.find('.') == std::string::npos)
        return decimal;
    decimal.erase(decimal.find_last_not_of('0') + 1);
    if (decimal.back() == '.')
        decimal.pop_back();
    return decimal;
}

} // namespace

ExactHz ExactHz::ratio(Wide numerator, std::uint64_t denominator)
{
    const Wide divisor = wide::gcd(numerator, denominator);
    return {numerator / divisor, static_cast<std::uint64_t>(denominator / divisor)};
}

double ExactHz::to_hz() const
{
    return static_cast<double>(numerator) / static_cast<double>(denominator);
}

bool ExactHz::terminates() const
{
    std::uint64_t rest = denominator;
    for (const std::uint64_t prime : {2u, 5u})
        while (rest % prime == 0)
            rest /= prime;
    return rest == 1;
}

std::string ExactHz::exact_text() const
{
    if (!terminates())
        return wide::to_text(numerator) + "/" + std::to_string(denominator);
    // A denominator of 2^a * 5^b below 2^64 ends after at most 63 decimals.
    std::string text = wide::to_text(numerator / denominator);
    Wide rest = numerator % denominator;
    if (rest != 0)
        text += '.';
    while (rest != 0) {
        rest *= 10;
        text += static_cast<char>('0' + static_cast<int>(rest / denominator));
        rest %= denominator;
    }
    return text;
}

std::string ExactHz::rounded_text(unsigned decimals) const
{
    bool exact = false;
    return rounded(numerator, denominator, std::min(decimals, MAX_ROUNDED_DECIMALS), exact);
}

std::string ExactHz::to_mhz_text() const
{
    if (denominator == 0)
        return "undefined";
    // Below 2^84, so the remainder scaled by 10^12 stays below 2^124 and doubled below 2^125.
    bool exact = false;
    const std::string text =
        rounded(numerator, Wide{denominator} * HZ_PER_MHZ, MHZ_DECIMALS, exact);
    return exact ? without_trailing_zeros(text) : "≈ " + text;
}

std::string ExactHz::stated_as(const std::string& name) const
{
    const std::string text = to_mhz_text();
    const bool is_rounded = text.rfind("≈ ", 0) == 0;
    return name + (is_rounded ? " " : " = ") + text + " MHz";
}

} // namespace korvan

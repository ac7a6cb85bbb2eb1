#include <korvan/FrequencyInput.hpp>

#include "korvan/WideArithmetic.hpp"

#include <algorithm>
#include <cctype>
#include <optional>

namespace korvan {

namespace errcode = chip_tools::errcode;
using wide::Wide;

namespace {

// Beyond any exponent a frequency up to 10 THz in microhertz could need, far below what a long
// holds: longer exponents are held here, not wrapped.
constexpr long EXPONENT_CAP = 1'000'000;
// Inputs are counted in 10^-6 Hz.
constexpr long MICROHERTZ_EXPONENT = 6;
static_assert(INPUT_STEPS_PER_HZ == 1'000'000);
// 10^19 µHz is 10 THz, the largest input; every value up to it has at most 20 digits.
constexpr long MAX_DIGITS = 20;

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

const char* unit_name(HzUnit unit)
{
    switch (unit) {
    case HzUnit::khz:
        return "kHz";
    case HzUnit::mhz:
        return "MHz";
    case HzUnit::ghz:
        return "GHz";
    case HzUnit::hz:
        break;
    }
    return "Hz";
}

// The digits of a decimal's mantissa and the power of ten they are to be scaled by.
struct Decimal {
    std::string digits;
    long exponent = 0;
    bool negative = false;
};

// Reads the whole text as [sign] digits [. digits] [e [sign] digits], at least one mantissa
// digit; nothing when it is not one.
std::optional<Decimal> read_decimal(std::string_view text)
{
    Decimal decimal;
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        decimal.negative = text[at++] == '-';
    bool point = false;
    for (; at < text.size(); ++at) {
        if (is_digit(text[at])) {
            decimal.digits += text[at];
            if (point)
                --decimal.exponent;
        } else if (text[at] == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (decimal.digits.empty())
        return std::nullopt;
    if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
        ++at;
        bool below = false;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            below = text[at++] == '-';
        long exponent = 0;
        const std::size_t first = at;
        for (; at < text.size() && is_digit(text[at]); ++at)
            exponent = std::min(exponent * 10 + (text[at] - '0'), EXPONENT_CAP);
        if (at == first)
            return std::nullopt;
        decimal.exponent += below ? -exponent : exponent;
    }
    if (at != text.size())
        return std::nullopt;
    return decimal;
}

} // namespace

bool is_frequency_input(const ExactHz& value)
{
    return INPUT_STEPS_PER_HZ % value.denominator == 0 &&
           value.numerator <= Wide{INPUT_MAX_HZ} * value.denominator;
}

errcode::errcode_t parse_frequency(std::string_view text, HzUnit unit, ExactHz& value,
                                   std::string* problem)
{
    const std::string stated = "\"" + std::string(text) + "\" " + unit_name(unit);
    const auto refuse = [problem](const std::string& reason) {
        if (problem)
            *problem = reason;
        return errcode::incorrect_data_value;
    };
    if (text.empty())
        return refuse("no frequency given");
    std::optional<Decimal> decimal = read_decimal(text);
    if (!decimal)
        return refuse(stated + " is not a decimal number");
    if (decimal->negative)
        return refuse(stated + " is negative: a frequency is at least 0");

    // In microhertz, without the zeros that change nothing.
    std::string& digits = decimal->digits;
    long exponent = decimal->exponent + static_cast<long>(unit) + MICROHERTZ_EXPONENT;
    digits.erase(0, digits.find_first_not_of('0'));
    const std::size_t last = digits.find_last_not_of('0');
    if (last != std::string::npos) {
        exponent += static_cast<long>(digits.size() - last - 1);
        digits.erase(last + 1);
    }
    if (!digits.empty() && exponent < 0)
        return refuse(stated + " has a digit finer than 1 µHz, the finest step taken");
    const std::string too_large = stated + " is above 10 THz, the largest frequency taken";
    if (!digits.empty() && static_cast<long>(digits.size()) + exponent > MAX_DIGITS)
        return refuse(too_large);

    Wide microhertz = 0;
    for (const char digit : digits)
        microhertz = microhertz * 10 + static_cast<unsigned>(digit - '0');
    if (!digits.empty())
        microhertz *= wide::power_of_ten(static_cast<unsigned>(exponent));
    if (microhertz > Wide{INPUT_MAX_HZ} * INPUT_STEPS_PER_HZ)
        return refuse(too_large);
    value = ExactHz::ratio(microhertz, INPUT_STEPS_PER_HZ);
    return errcode::success;
}

} // namespace korvan

#include <korvan/DecimalNumber.hpp>

#include <algorithm>
#include <cctype>

namespace korvan {

namespace {

constexpr long EXPONENT_CAP = 1'000'000;

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

} // namespace

std::optional<DecimalNumber> read_decimal(std::string_view text)
{
    DecimalNumber decimal;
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

} // namespace korvan

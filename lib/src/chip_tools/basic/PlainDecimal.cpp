/*
 * Trims white space at both ends, then accepts the rest only if it is all digits, so "1 2" and
 * "+5" are refused.
 */
#include "chip_tools/basic/PlainDecimal.hpp"

#include <algorithm>
#include <cctype>

namespace chip_tools {

std::optional<unsigned long> plain_decimal(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::nullopt;
    const auto last = text.find_last_not_of(" \t\r\n");
    const std::string digits = text.substr(first, last - first + 1);
    if (digits.size() > 9 || !std::all_of(digits.begin(), digits.end(), [](char c) {
            return std::isdigit(static_cast<unsigned char>(c));
        }))
        return std::nullopt;
    // Leading zeros stay decimal, as stoul defaults to base ten: "010" gives 10.
    return std::stoul(digits);
}

} // namespace chip_tools

/*
 * Turns the text of a size option into bytes in two passes, one finding where the digits end and
 * what the suffix multiplies by, one reading the digits without overflow, and words the refusal
 * for text that gives no size.
 */
#include "scripts/engine/MemorySize.hpp"

#include <cctype>
#include <limits>

namespace korvan::script {

std::optional<std::size_t> parse_memory_size(const std::string& text)
{
    std::size_t digits = 0;
    while (digits < text.size() && std::isdigit(static_cast<unsigned char>(text[digits])))
        ++digits;
    // At least one digit and at most one character after the digits: "64M" goes on, while "M",
    // "-1" and "64MB" are refused here.
    if (digits == 0 || text.size() - digits > 1)
        return std::nullopt;
    std::size_t unit = 1;
    if (digits < text.size()) {
        switch (std::toupper(static_cast<unsigned char>(text[digits]))) {
        case 'K':
            unit = std::size_t{1} << 10;
            break;
        case 'M':
            unit = std::size_t{1} << 20;
            break;
        case 'G':
            unit = std::size_t{1} << 30;
            break;
        default:
            return std::nullopt;
        }
    }
    constexpr std::size_t most = std::numeric_limits<std::size_t>::max();
    std::size_t count = 0;
    for (std::size_t index = 0; index < digits; ++index) {
        const std::size_t digit = static_cast<std::size_t>(text[index] - '0');
        // Tested before multiplying, since an unsigned overflow would wrap to a small size
        // unnoticed.
        if (count > (most - digit) / 10)
            return std::nullopt;
        count = count * 10 + digit;
    }
    // Dividing keeps the test itself from overflowing; "2G" passes and gives 2 * 1073741824 =
    // 2147483648.
    if (count == 0 || count > most / unit)
        return std::nullopt;
    return count * unit;
}

std::string memory_size_refusal(const std::string& option, const std::string& text)
{
    return option + " takes a number of bytes, or of KiB, MiB or GiB with K, M or G after it, " +
           "not \"" + text + "\"";
}

} // namespace korvan::script

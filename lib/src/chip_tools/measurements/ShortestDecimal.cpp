#include <chip_tools/measurements/ShortestDecimal.hpp>

#include <charconv>

namespace chip_tools::measurements {

namespace {
// %g's own precision, and the most a double needs to read back exactly.
constexpr int FEWEST_DIGITS = 6;
constexpr int MOST_DIGITS = 17;
} // namespace

std::string shortest_decimal(double value)
{
    // Room for a sign, 17 digits, the point and "e-308", with some to spare.
    char text[64];
    char* end = text;
    for (int digits = FEWEST_DIGITS; digits <= MOST_DIGITS; ++digits) {
        end =
            std::to_chars(text, text + sizeof text, value, std::chars_format::general, digits).ptr;
        double read_back = 0;
        const std::from_chars_result read = std::from_chars(text, end, read_back);
        if (read.ec == std::errc() && read.ptr == end && read_back == value)
            break;
    }
    return std::string(text, end);
}

} // namespace chip_tools::measurements

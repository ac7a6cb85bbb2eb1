#include <chip_tools/measurements/Reading.hpp>

#include <charconv>
#include <cmath>
#include <string_view>
#include <system_error>

namespace chip_tools::measurements {

namespace {

// The units of what the driver measures: DC volts, DC amperes, hertz.
constexpr std::string_view UNITS[] = {"VDC", "ADC", "HZ"};

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Moves at past the digits there; how many there were.
std::size_t skip_digits(std::string_view text, std::size_t& at)
{
    const std::size_t start = at;
    while (at < text.size() && is_digit(text[at]))
        ++at;
    return at - start;
}

// Moves at past a decimal number in SCPI's response forms: an optional sign, digits with an
// optional point (a digit on at least one side of it), and an optional exponent with digits.
bool skip_number(std::string_view text, std::size_t& at)
{
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    std::size_t digits = skip_digits(text, at);
    if (at < text.size() && text[at] == '.') {
        ++at;
        digits += skip_digits(text, at);
    }
    if (digits == 0)
        return false;
    if (at < text.size() && (text[at] == 'E' || text[at] == 'e')) {
        ++at;
        if (at < text.size() && (text[at] == '+' || text[at] == '-'))
            ++at;
        if (skip_digits(text, at) == 0)
            return false;
    }
    return true;
}

void skip_unit(std::string_view text, std::size_t& at)
{
    for (const std::string_view unit : UNITS)
        if (text.substr(at, unit.size()) == unit) {
            at += unit.size();
            return;
        }
}

// Whether text, from at, is the rest of a reading's line: further fields, blanks, its end.
bool is_line_rest(std::string_view text, std::size_t at)
{
    if (at < text.size() && text[at] == ',')
        while (++at < text.size() && text[at] >= ' ' && text[at] <= '~') {
        }
    while (at < text.size() && is_blank(text[at]))
        ++at;
    const std::string_view end = text.substr(at);
    return end == "\n" || end == "\r\n";
}

ReplyKind refuse(std::string* problem, ReplyKind kind, const char* why)
{
    if (problem)
        *problem = why;
    return kind;
}

} // namespace

ReplyKind parse_reading(const std::string& reply, double& value, std::string* problem)
{
    const std::string_view text(reply);
    std::size_t at = 0;
    while (at < text.size() && is_blank(text[at]))
        ++at;
    const std::size_t start = at;
    if (!skip_number(text, at))
        return refuse(problem, ReplyKind::malformed, "no number at the start of the reply");
    const std::size_t end = at;
    skip_unit(text, at);
    if (!is_line_rest(text, at))
        return refuse(problem, ReplyKind::malformed, "the reply is not one line of a reading");
    // from_chars takes no plus sign; the number's form was checked above, so it reads only
    // decimal digits here.
    const std::size_t first = text[start] == '+' ? start + 1 : start;
    double reading = 0.0;
    const std::from_chars_result read =
        std::from_chars(text.data() + first, text.data() + end, reading);
    if (read.ec != std::errc() || read.ptr != text.data() + end || !std::isfinite(reading))
        return refuse(problem, ReplyKind::malformed, "a number beyond the range of a reading");
    if (std::fabs(reading) >= OVERFLOW_READING)
        return refuse(problem, ReplyKind::overflow, "the overflow value, no reading");
    value = reading;
    return ReplyKind::reading;
}

} // namespace chip_tools::measurements

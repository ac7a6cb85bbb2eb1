#pragma once

#include <string>

namespace chip_tools::measurements {

// What a meter sends for an input beyond its range (+9.9E37, or -9.9E37): no reading.
constexpr double OVERFLOW_READING = 9.9e37;

// What one line of a meter's reply holds.
enum class ReplyKind {
    reading,
    overflow,  // a reply in due form that carries no measurement: the input is beyond range
    malformed, // no reply the meter sends: the link it came on is not to be trusted
};

// The reading in one line of a meter's reply, as the meter sends it: a decimal number (sign,
// digits, point, exponent: "+1.234E-03", "42", "-5.5e2"), the unit of one of the driver's
// measurements (VDC, ADC or HZ) when the meter sends units, the further fields of the reading
// after a comma (", +11.664SECS, +236RDNG"), and the line end, "\n" or "\r\n"; blanks may
// stand before the number and before the line end. Anything else is malformed: hexadecimal,
// inf or nan, an empty line, another unit, text after the number, a number beyond a double, a
// missing line end. value changes only for a reading, and problem, if given, gets why there
// is none.
ReplyKind parse_reading(const std::string& reply, double& value, std::string* problem = nullptr);

} // namespace chip_tools::measurements

/*
 * Turns an instrument's text reply into a double, reading the number at its start and leaving the
 * rest, so "1.5 V" gives 1.5; value changes only on success.
 */
#include <chip_tools/measurements/Reading.hpp>

#include <cmath>
#include <locale>
#include <sstream>

namespace chip_tools::measurements {

namespace {
errcode::errcode_t refuse(std::string* problem, const std::string& why)
{
    if (problem)
        *problem = why;
    return errcode::incorrect_data_value;
}
} // namespace

errcode::errcode_t parse_reading(const std::string& reply, double& value, std::string* problem)
{
    std::istringstream text(reply);
    // The global locale could expect a decimal comma and stop "1.5" at 1.
    text.imbue(std::locale::classic());
    double reading = 0.0;
    if (!(text >> reading))
        return refuse(problem, "no number at the start of the reply");
    if (std::fabs(reading) >= OVERFLOW_READING)
        return refuse(problem, "the overflow value, no reading");
    value = reading;
    return errcode::success;
}

} // namespace chip_tools::measurements

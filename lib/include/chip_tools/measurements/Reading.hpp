#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>

#include <string>

namespace chip_tools::measurements {

// What a meter sends for an input beyond its range (+9.9E37, or -9.9E37): no reading.
constexpr double OVERFLOW_READING = 9.9e37;

// The reading at the start of an instrument's reply ("+1.234E-03,..." gives 0.001234): a
// number in the C locale after optional white space. An error text, an empty line or the
// overflow value is no measurement (incorrect_data_value); value changes only on success, and
// problem, if given, gets why it failed.
errcode::errcode_t parse_reading(const std::string& reply, double& value,
                                 std::string* problem = nullptr);

} // namespace chip_tools::measurements

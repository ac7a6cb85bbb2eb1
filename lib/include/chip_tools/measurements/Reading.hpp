#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>

#include <string>

namespace chip_tools::measurements {

// The reading at the start of an instrument's reply ("+1.234E-03,..." gives 0.001234): a
// number in the C locale after optional white space. An error text or an empty line is no
// measurement (incorrect_data_value); value changes only on success.
errcode::errcode_t parse_reading(const std::string& reply, double& value);

} // namespace chip_tools::measurements

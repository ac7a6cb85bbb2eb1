#pragma once

#include <optional>
#include <string>

namespace chip_tools {

// A plain decimal number, white space around it allowed: no sign, no other base, at most nine
// digits, so it always fits. Anything else is no number.
std::optional<unsigned long> plain_decimal(const std::string& text);

} // namespace chip_tools

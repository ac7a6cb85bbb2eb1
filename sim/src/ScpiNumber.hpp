#pragma once

#include <string>

namespace korvan::sim {

// A decimal number as the bench's drivers print a double ("100", "1234.57", "1e+06", "-10"):
// the whole text must be the number, finite, with '.' whatever the process locale says.
bool parse_scpi_number(const std::string& text, double& value);

} // namespace korvan::sim

#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvan::sim {

// Whether line is one of the forms (see ScpiInstrument): the same words, in the same case,
// apart by single spaces, a number where a form has '#'.
bool is_driver_text(std::string_view line, const std::vector<std::string>& forms);

} // namespace korvan::sim

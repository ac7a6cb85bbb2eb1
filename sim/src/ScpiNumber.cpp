#include "ScpiNumber.hpp"

#include <cmath>
#include <locale>
#include <sstream>

namespace korvan::sim {

namespace {

// Stream extraction alone would take leading blanks, hexadecimal floats, "inf" and "nan".
constexpr const char* NUMBER_CHARACTERS = "0123456789+-.eE";

} // namespace

bool parse_scpi_number(const std::string& text, double& value)
{
    if (text.empty() || text.find_first_not_of(NUMBER_CHARACTERS) != std::string::npos)
        return false;
    std::istringstream in(text);
    in.imbue(std::locale::classic());
    double number = 0.0;
    in >> number;
    if (in.fail() || in.peek() != std::istringstream::traits_type::eof() || !std::isfinite(number))
        return false;
    value = number;
    return true;
}

} // namespace korvan::sim

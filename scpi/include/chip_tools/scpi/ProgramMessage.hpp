#pragma once

#include <chip_tools/scpi/Error.hpp>

#include <string_view>
#include <vector>

namespace chip_tools::scpi {

// One command of a line, taken apart: "SOUR:FREQ 110 MHz" is the nodes SOUR and FREQ and the
// parameter "110 MHz". Views into the line it came from.
struct ProgramUnit {
    std::vector<std::string_view> nodes;
    bool query = false;
    std::vector<std::string_view> parameters;
    // Set when the text is no command at all; the rest is then meaningless.
    Error error = Error::none;
};

// The commands of one line, split at the semicolons outside quotes; white space around each
// (zero bytes and carriage returns too) is dropped and empty ones are left out.
std::vector<std::string_view> split_units(std::string_view line);

// One command: its header up to the first white space (a leading colon dropped, a trailing
// question mark making it a query), then its parameters split at the commas outside quotes.
ProgramUnit parse_unit(std::string_view unit);

// Text without the white space at either end.
std::string_view trimmed(std::string_view text);

} // namespace chip_tools::scpi

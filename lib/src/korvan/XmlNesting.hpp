#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace korvan {

// Where the element structure of XML text is at fault, and how.
struct NestingFault {
    std::size_t line;
    std::string why;
};

// The first of two faults in XML text that Boost's XML reader does not report: an element
// that opens more than depth_limit elements deep, as the reader recurses once per level and
// would run out of stack on deep enough text, and a closing tag that names another element
// than the one it closes, as the reader does not compare them. nullopt when neither occurs.
// This walks the text as that reader does, without recursing, before it is given the text.
// Where the reader would stop at an error, the walk stops too and finds nothing: the reader
// then reports its error and goes no deeper.
std::optional<NestingFault> nesting_fault(std::string_view text, std::size_t depth_limit);

} // namespace korvan

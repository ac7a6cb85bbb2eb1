#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace korvan {

// The line of the first element that opens more than limit elements deep in XML text, or
// nullopt when none does. Boost's XML reader recurses once per level of elements and would
// run out of stack on deep enough text, so this walks the text as that reader does, without
// recursing, before it is given the text. Where the reader would stop at an error, the walk
// stops too and finds nothing: the reader then reports its error and goes no deeper.
std::optional<std::size_t> line_nested_deeper_than(std::string_view text, std::size_t limit);

} // namespace korvan

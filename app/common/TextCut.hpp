#pragma once

#include <cstddef>
#include <string>

namespace korvan::gui {

// The start of a UTF-8 text of any length, for a place that shows only a bounded part of it
// (a line of the script trace, a quote in a message box). Counted in characters, so a cut
// never splits one.
struct TextCut {
    std::string kept;         // the first characters
    std::size_t left_out = 0; // how many characters follow them
};

TextCut cut_text(const std::string& text, std::size_t characters);

} // namespace korvan::gui

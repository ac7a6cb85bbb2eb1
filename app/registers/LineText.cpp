#include "registers/LineText.hpp"

#include "common/TextCut.hpp"

#include <algorithm>
#include <cctype>

namespace korvan::gui {

namespace {

constexpr std::size_t QUOTED_CHARACTERS = 80;

} // namespace

std::string trimmed(const std::string& text)
{
    const auto is_space = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    const auto first = std::find_if_not(text.begin(), text.end(), is_space);
    const auto last = std::find_if_not(text.rbegin(), text.rend(), is_space).base();
    return first < last ? std::string(first, last) : std::string();
}

std::string quoted(const std::string& text)
{
    const TextCut cut = cut_text(text, QUOTED_CHARACTERS);
    return "\"" + cut.kept + (cut.left_out > 0 ? "...\"" : "\"");
}

std::string line_prefix(int number) { return "line " + std::to_string(number) + ": "; }

std::string named_twice(int number, const std::string& name, int first)
{
    return line_prefix(number) + name + " appears twice (first on line " + std::to_string(first) +
           ")";
}

} // namespace korvan::gui

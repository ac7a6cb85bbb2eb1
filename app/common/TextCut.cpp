#include "common/TextCut.hpp"

namespace korvan::gui {

namespace {

// Every byte of UTF-8 but the continuation bytes (10xxxxxx) starts a character.
bool starts_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }

} // namespace

TextCut cut_text(const std::string& text, std::size_t characters)
{
    std::size_t seen = 0;
    std::size_t cut = 0;
    for (; cut < text.size(); ++cut) {
        if (starts_character(text[cut]) && seen++ == characters)
            break;
    }
    TextCut result;
    result.kept = text.substr(0, cut);
    for (std::size_t i = cut; i < text.size(); ++i)
        result.left_out += starts_character(text[i]) ? 1 : 0;
    return result;
}

} // namespace korvan::gui

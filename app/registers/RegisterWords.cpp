#include "registers/RegisterWords.hpp"

#include "registers/LineText.hpp"

#include <korvan/KorvanChip.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>

namespace korvan::gui {

namespace {

constexpr unsigned COMMAND_SHIFT = chip::SPI_DATA_BITS;
constexpr std::uint32_t DATA_MASK = (std::uint32_t{1} << chip::SPI_DATA_BITS) - 1;
constexpr std::size_t WORD_DIGITS = 6;

std::optional<std::uint32_t> parse_word(const std::string& text)
{
    if (text.size() != 2 + WORD_DIGITS || text[0] != '0' || (text[1] != 'x' && text[1] != 'X'))
        return std::nullopt;
    std::uint32_t word = 0;
    for (std::size_t i = 2; i < text.size(); ++i) {
        const char c = text[i];
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return std::nullopt;
        const int digit = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        word = word << 4 | static_cast<std::uint32_t>(digit);
    }
    return word;
}

} // namespace

std::string format_register_words(const std::vector<RegisterWord>& words)
{
    std::string text;
    char word[16];
    for (const RegisterWord& register_word : words) {
        std::snprintf(word, sizeof word, "0x%X%05X", register_word.command & 0xF,
                      register_word.value & DATA_MASK);
        text += std::string(word) + "  # " + register_word.name + "\n";
    }
    return text;
}

std::optional<std::string> parse_register_words(const std::string& text,
                                                const std::vector<RegisterWord>& known,
                                                unsigned capacity, std::vector<RegisterWord>& words)
{
    std::vector<RegisterWord> read;
    // The line that named each register.
    std::map<unsigned, int> named;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::string content = trimmed(line.substr(0, line.find('#')));
        if (content.empty())
            continue;
        const std::string where = line_prefix(number);
        const auto word = parse_word(content);
        if (!word)
            return where + quoted(content) + " is not an SPI word (0x and six hex digits)";
        const unsigned command = *word >> COMMAND_SHIFT;
        const auto reg = std::find_if(known.begin(), known.end(),
                                      [&](const RegisterWord& r) { return r.command == command; });
        if (reg == known.end())
            return where + "command " + std::to_string(command) + " is no register of the chip";
        const std::uint32_t value = *word & DATA_MASK;
        if (capacity < 32 && value >> capacity != 0)
            return where + "the value does not fit the register's " + std::to_string(capacity) +
                   " bits";
        if (const auto [first, fresh] = named.emplace(command, number); !fresh)
            return named_twice(number, reg->name, first->second);
        read.push_back({command, reg->name, value});
    }
    words = std::move(read);
    return std::nullopt;
}

} // namespace korvan::gui

#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvan::gui {

// A register set as the SPI words firmware engineers paste into their own code: one line per
// register, "0xCDDDDD  # NAME", the command nibble and the 20 data bits in hexadecimal.
struct RegisterWord {
    unsigned command;
    std::string name;
    std::uint32_t value;

    friend bool operator==(const RegisterWord& a, const RegisterWord& b)
    {
        return a.command == b.command && a.name == b.name && a.value == b.value;
    }
};

std::string format_register_words(const std::vector<RegisterWord>& words);

// Reads text written that way: comments (from "#") and blank lines are ignored; every other
// line must be 0x and six hex digits, its command a register of known (given with its name)
// that no earlier line named, its value below 2^capacity. words gets the words in file order, or
// stays untouched when any line is bad; the result is then the first bad line, "line N: what is
// wrong", quoting at most its first 80 characters.
std::optional<std::string> parse_register_words(const std::string& text,
                                                const std::vector<RegisterWord>& known,
                                                unsigned capacity,
                                                std::vector<RegisterWord>& words);

} // namespace korvan::gui

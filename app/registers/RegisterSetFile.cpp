#include "registers/RegisterSetFile.hpp"

#include "registers/LineText.hpp"

#include <algorithm>
#include <cctype>
#include <sstream>

namespace korvan::gui {

namespace {

const std::string KEY_PREFIX = "register";
// A value must stay below 2^capacity held in 64 bits.
constexpr unsigned VALUE_BITS = 64;

bool all_digits(const std::string& text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c)) != 0;
    });
}

// The register a key names: "register" and a decimal index below registers, no sign or
// leading zero, so each register has one key as the saver writes it.
std::optional<std::size_t> register_index(const std::string& key, std::size_t registers)
{
    if (key.compare(0, KEY_PREFIX.size(), KEY_PREFIX) != 0)
        return std::nullopt;
    const std::string digits = key.substr(KEY_PREFIX.size());
    if (!all_digits(digits) || (digits.size() > 1 && digits[0] == '0'))
        return std::nullopt;
    std::size_t index = 0;
    for (const char c : digits) {
        index = index * 10 + static_cast<std::size_t>(c - '0');
        if (index >= registers)
            return std::nullopt;
    }
    return index;
}

// The value, or why it is none, "is ..." to follow its key and quote.
std::optional<std::uint64_t> register_value(const std::string& text, unsigned capacity,
                                            std::string& why)
{
    if (text.size() > 1 && text[0] == '-' && all_digits(text.substr(1))) {
        why = "is negative";
        return std::nullopt;
    }
    if (!all_digits(text)) {
        why = "is not a number";
        return std::nullopt;
    }
    const std::uint64_t bound = capacity < VALUE_BITS ? std::uint64_t(1) << capacity : 0;
    std::uint64_t value = 0;
    for (const char c : text) {
        const auto digit = static_cast<std::uint64_t>(c - '0');
        const bool overflows = value > (UINT64_MAX - digit) / 10;
        value = value * 10 + digit;
        if (overflows || (bound != 0 && value >= bound)) {
            why = "does not fit the register's " + std::to_string(capacity) + " bits";
            return std::nullopt;
        }
    }
    return value;
}

} // namespace

RegisterSetFile read_register_set(const std::string& text, const std::string& section,
                                  std::size_t registers, unsigned capacity)
{
    RegisterSetFile file;
    std::vector<std::uint64_t> values(registers, 0);
    // The line that named each register, 0 for none yet.
    std::vector<int> named(registers, 0);
    const std::string header = "[" + section + "]";
    bool inside = false;
    std::istringstream lines(text);
    std::string line;
    for (int number = 1; std::getline(lines, line); ++number) {
        const std::string content = trimmed(line);
        if (content.empty() || content[0] == ';' || content[0] == '#')
            continue;
        if (content[0] == '[') {
            inside = content == header;
            file.has_section = file.has_section || inside;
            continue;
        }
        const std::size_t equals = content.find('=');
        if (!inside || equals == std::string::npos)
            continue;
        const std::string key = trimmed(content.substr(0, equals));
        const auto index = register_index(key, registers);
        if (!index)
            continue;
        if (named[*index] != 0) {
            file.problem = named_twice(number, key, named[*index]);
            return file;
        }
        named[*index] = number;
        const std::string written = trimmed(content.substr(equals + 1));
        std::string why;
        const auto value = register_value(written, capacity, why);
        if (!value) {
            file.problem = line_prefix(number) + key + " = " + quoted(written) + " " + why;
            return file;
        }
        values[*index] = *value;
    }
    file.values = std::move(values);
    return file;
}

} // namespace korvan::gui

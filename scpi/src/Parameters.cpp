#include <chip_tools/scpi/Mnemonic.hpp>
#include <chip_tools/scpi/Parameters.hpp>

#include <cctype>
#include <charconv>
#include <cmath>
#include <system_error>

namespace chip_tools::scpi {

namespace {

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

bool is_letter(char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }

bool is_space(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::size_t skip_digits(std::string_view text, std::size_t at)
{
    while (at < text.size() && is_digit(text[at]))
        ++at;
    return at;
}

// The length of the <NRf> at the start of text; 0 when it does not start with one.
std::size_t number_length(std::string_view text)
{
    std::size_t at = 0;
    if (at < text.size() && (text[at] == '+' || text[at] == '-'))
        ++at;
    const std::size_t integer_end = skip_digits(text, at);
    std::size_t end = integer_end;
    std::size_t digits = integer_end - at;
    if (end < text.size() && text[end] == '.') {
        const std::size_t fraction_end = skip_digits(text, end + 1);
        digits += fraction_end - end - 1;
        end = fraction_end;
    }
    if (digits == 0)
        return 0;
    // An exponent only when digits follow the E: "1e" is a number and a word.
    if (end < text.size() && (text[end] == 'e' || text[end] == 'E')) {
        std::size_t exponent = end + 1;
        if (exponent < text.size() && (text[exponent] == '+' || text[exponent] == '-'))
            ++exponent;
        const std::size_t exponent_end = skip_digits(text, exponent);
        if (exponent_end > exponent)
            end = exponent_end;
    }
    return end;
}

} // namespace

Error split_number(std::string_view text, const Suffix* suffixes, std::size_t count,
                   NumberParts& parts)
{
    const std::size_t length = number_length(text);
    if (length == 0)
        return Error::data_type;
    std::string_view suffix = text.substr(length);
    while (!suffix.empty() && is_space(suffix.front()))
        suffix.remove_prefix(1);
    const Suffix* found = nullptr;
    if (!suffix.empty()) {
        for (const char c : suffix) {
            if (!is_letter(c))
                return Error::syntax;
        }
        for (std::size_t i = 0; i < count && found == nullptr; ++i) {
            if (same_without_case(suffix, suffixes[i].text))
                found = &suffixes[i];
        }
        if (found == nullptr)
            return Error::invalid_suffix;
    }
    parts = {text.substr(0, length), found};
    return Error::none;
}

Error parse_number(std::string_view text, const Suffix* suffixes, std::size_t count, double& value)
{
    NumberParts parts;
    if (const Error problem = split_number(text, suffixes, count, parts); problem != Error::none)
        return problem;
    std::string_view number = parts.number;
    // from_chars takes a minus sign but no plus.
    if (number.front() == '+')
        number.remove_prefix(1);
    double parsed = 0.0;
    const auto [end, problem] =
        std::from_chars(number.data(), number.data() + number.size(), parsed);
    if (problem == std::errc::result_out_of_range)
        return Error::data_out_of_range;
    if (problem != std::errc() || end != number.data() + number.size())
        return Error::syntax;
    const double scaled = parsed * (parts.suffix ? parts.suffix->scale : 1.0);
    if (!std::isfinite(scaled))
        return Error::data_out_of_range;
    value = scaled;
    return Error::none;
}

Error parse_number(std::string_view text, double& value)
{
    return parse_number(text, nullptr, 0, value);
}

Error parse_count(std::string_view text, unsigned least, unsigned most, unsigned& value)
{
    double number = 0.0;
    if (const Error error = parse_number(text, number); error != Error::none)
        return error;
    number = std::round(number);
    if (number < least || number > most)
        return Error::data_out_of_range;
    value = static_cast<unsigned>(number);
    return Error::none;
}

Error parse_boolean(std::string_view text, bool& value)
{
    if (same_without_case(text, "ON") || text == "1") {
        value = true;
        return Error::none;
    }
    if (same_without_case(text, "OFF") || text == "0") {
        value = false;
        return Error::none;
    }
    return Error::illegal_parameter_value;
}

} // namespace chip_tools::scpi

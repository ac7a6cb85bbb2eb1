#include "DriverTexts.hpp"

#include "ScpiNumber.hpp"

#include <algorithm>

namespace korvan::sim {

namespace {

constexpr const char* NUMBER = "#";

// Words split at single spaces, so that a doubled space shows as an empty word.
std::vector<std::string_view> words_of(std::string_view text)
{
    std::vector<std::string_view> words;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = text.find(' ', begin);
        words.push_back(text.substr(begin, end - begin));
        if (end == std::string_view::npos)
            return words;
        begin = end + 1;
    }
}

bool fits(const std::vector<std::string_view>& words, std::string_view form)
{
    const std::vector<std::string_view> wanted = words_of(form);
    if (wanted.size() != words.size())
        return false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        double number = 0.0;
        if (wanted[i] == NUMBER ? !parse_scpi_number(std::string(words[i]), number)
                                : wanted[i] != words[i])
            return false;
    }
    return true;
}

} // namespace

bool is_driver_text(std::string_view line, const std::vector<std::string>& forms)
{
    const std::vector<std::string_view> words = words_of(line);
    return std::any_of(forms.begin(), forms.end(),
                       [&words](const std::string& form) { return fits(words, form); });
}

} // namespace korvan::sim

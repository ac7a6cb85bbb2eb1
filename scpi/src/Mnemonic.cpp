#include <chip_tools/scpi/Mnemonic.hpp>

#include <algorithm>
#include <cctype>

namespace chip_tools::scpi {

namespace {

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

// Where the digits at the end of text start: text.size() when it ends in none.
std::size_t suffix_start(std::string_view text)
{
    std::size_t at = text.size();
    while (at > 0 && std::isdigit(static_cast<unsigned char>(text[at - 1])) != 0)
        --at;
    return at;
}

} // namespace

bool same_without_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return upper(x) == upper(y); });
}

Mnemonic::Mnemonic(std::string_view written)
{
    suffix_optional_ = !written.empty() && written.back() == ']';
    if (suffix_optional_) {
        const std::size_t open = written.rfind('[');
        suffix_ = written.substr(open + 1, written.size() - open - 2);
        written = written.substr(0, open);
    } else {
        const std::size_t digits = suffix_start(written);
        suffix_ = written.substr(digits);
        written = written.substr(0, digits);
    }
    const auto lower = std::find_if(written.begin(), written.end(), [](char c) {
        return std::islower(static_cast<unsigned char>(c)) != 0;
    });
    for (auto c = written.begin(); c != lower; ++c)
        short_.push_back(upper(*c));
    long_.reserve(written.size());
    for (const char c : written)
        long_.push_back(upper(c));
}

Mnemonic::Match Mnemonic::match(std::string_view text) const
{
    const std::size_t digits = suffix_start(text);
    const std::string_view letters = text.substr(0, digits);
    if (!same_without_case(letters, short_) && !same_without_case(letters, long_))
        return Match::none;
    const std::string_view suffix = text.substr(digits);
    if (suffix == suffix_ || (suffix.empty() && suffix_optional_))
        return Match::same;
    return Match::wrong_suffix;
}

bool Mnemonic::matches(std::string_view text) const { return match(text) == Match::same; }

std::string Mnemonic::short_form() const { return suffix_optional_ ? short_ : short_ + suffix_; }

} // namespace chip_tools::scpi

#include <chip_tools/scpi/Mnemonic.hpp>

#include <algorithm>
#include <cctype>

namespace chip_tools::scpi {

namespace {

char upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

} // namespace

bool same_without_case(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                              [](char x, char y) { return upper(x) == upper(y); });
}

Mnemonic::Mnemonic(std::string_view written)
{
    const auto lower = std::find_if(written.begin(), written.end(), [](char c) {
        return std::islower(static_cast<unsigned char>(c)) != 0;
    });
    short_.assign(written.begin(), lower);
    long_.reserve(written.size());
    for (const char c : written)
        long_.push_back(upper(c));
}

bool Mnemonic::matches(std::string_view text) const
{
    return same_without_case(text, short_) || same_without_case(text, long_);
}

const std::string& Mnemonic::short_form() const { return short_; }

const std::string& Mnemonic::long_form() const { return long_; }

} // namespace chip_tools::scpi

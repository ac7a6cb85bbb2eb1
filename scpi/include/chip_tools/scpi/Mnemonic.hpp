#pragma once

#include <string>
#include <string_view>

namespace chip_tools::scpi {

// A keyword written as SCPI documents it, its short form in capitals: "FREQuency" matches
// "FREQ" and "FREQUENCY" in any case, and nothing between them ("FREQU").
class Mnemonic {
public:
    explicit Mnemonic(std::string_view written);

    bool matches(std::string_view text) const;
    const std::string& short_form() const;
    const std::string& long_form() const;

private:
    std::string short_; // upper case
    std::string long_;  // upper case
};

// Equal letters, whatever their case.
bool same_without_case(std::string_view a, std::string_view b);

} // namespace chip_tools::scpi

#pragma once

#include <string>
#include <string_view>

namespace chip_tools::scpi {

// A keyword written as SCPI documents it, its short form in capitals: "FREQuency" matches
// "FREQ" and "FREQUENCY" in any case, and nothing between them ("FREQU"). Digits after the
// letters are the one numeric suffix the keyword takes: "INTernal2" is INT2 or INTERNAL2, and
// "DWELl[1]" is DWEL1 or DWELL1, or DWEL with the suffix left out, which SCPI reads as 1.
class Mnemonic {
public:
    // How a keyword received compares.
    enum class Match {
        none,
        // The letters name this keyword, its numeric suffix does not.
        wrong_suffix,
        same,
    };

    explicit Mnemonic(std::string_view written);

    Match match(std::string_view text) const;
    bool matches(std::string_view text) const;
    // Upper case, with the suffix unless it may be left out: "INT2", "DWEL".
    std::string short_form() const;

private:
    std::string short_;  // upper case, letters only
    std::string long_;   // upper case, letters only
    std::string suffix_; // digits; empty when the keyword takes none
    bool suffix_optional_ = false;
};

// Equal letters, whatever their case.
bool same_without_case(std::string_view a, std::string_view b);

} // namespace chip_tools::scpi

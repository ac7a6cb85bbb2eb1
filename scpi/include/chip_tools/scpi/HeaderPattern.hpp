#pragma once

#include <chip_tools/scpi/Mnemonic.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace chip_tools::scpi {

// A command header as SCPI documents it: "[:SOURce]:FREQuency[:CW]" (nodes in brackets may
// be left out), "MEASure:VOLTage[:DC]?" (a query), "*IDN?" (a common command),
// "[:SOURce]:SWEep:DWELl[1]" (a node taking the numeric suffix 1, which may be left out; a
// suffix that may not is written without brackets, "OUTPut2").
class HeaderPattern {
public:
    // False, and the pattern unusable, when written is not of that form.
    bool parse(std::string_view written);

    // How the nodes of a received header (split at ':', without the leading colon and the
    // question mark) name this command: wrong_suffix when they would but for a numeric suffix.
    Mnemonic::Match match(const std::vector<std::string_view>& nodes, bool query) const;

private:
    struct Node {
        Mnemonic mnemonic;
        bool optional;
    };

    Mnemonic::Match match_from(const std::vector<std::string_view>& nodes, std::size_t pattern_at,
                               std::size_t header_at) const;

    std::vector<Node> nodes_;
    bool query_ = false;
};

} // namespace chip_tools::scpi

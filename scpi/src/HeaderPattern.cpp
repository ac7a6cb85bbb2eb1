#include <chip_tools/scpi/HeaderPattern.hpp>

#include <algorithm>
#include <cctype>

namespace chip_tools::scpi {

namespace {

bool is_digit(char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; }

// The length of the keyword text starts with, its "[n]" suffix included; 0 when it starts
// with none. A keyword starts with a letter, after the '*' of a common command.
std::size_t keyword_length(std::string_view text)
{
    std::size_t end = !text.empty() && text.front() == '*' ? 1 : 0;
    if (end == text.size() || std::isalpha(static_cast<unsigned char>(text[end])) == 0)
        return 0;
    while (end < text.size() &&
           (std::isalnum(static_cast<unsigned char>(text[end])) != 0 || text[end] == '_'))
        ++end;
    // A '[' after a letter and before digits is a suffix; any other starts an optional node.
    if (end == text.size() || text[end] != '[' || is_digit(text[end - 1]))
        return end;
    std::size_t digits = end + 1;
    while (digits < text.size() && is_digit(text[digits]))
        ++digits;
    return digits > end + 1 && digits < text.size() && text[digits] == ']' ? digits + 1 : end;
}

} // namespace

bool HeaderPattern::parse(std::string_view written)
{
    nodes_.clear();
    query_ = !written.empty() && written.back() == '?';
    if (query_)
        written.remove_suffix(1);
    while (!written.empty()) {
        const bool optional = written.front() == '[';
        if (optional)
            written.remove_prefix(1);
        if (!written.empty() && written.front() == ':')
            written.remove_prefix(1);
        const std::size_t length = keyword_length(written);
        if (length == 0)
            return false;
        nodes_.push_back({Mnemonic(written.substr(0, length)), optional});
        written.remove_prefix(length);
        if (optional) {
            if (written.empty() || written.front() != ']')
                return false;
            written.remove_prefix(1);
        }
        if (!written.empty() && written.front() != ':' && written.front() != '[')
            return false;
    }
    return !nodes_.empty();
}

Mnemonic::Match HeaderPattern::match(const std::vector<std::string_view>& nodes, bool query) const
{
    return query == query_ ? match_from(nodes, 0, 0) : Mnemonic::Match::none;
}

// The best of the ways the header's nodes can be taken: a node left out or not.
Mnemonic::Match HeaderPattern::match_from(const std::vector<std::string_view>& nodes,
                                          std::size_t pattern_at, std::size_t header_at) const
{
    using Match = Mnemonic::Match;
    if (pattern_at == nodes_.size())
        return header_at == nodes.size() ? Match::same : Match::none;
    const Node& node = nodes_[pattern_at];
    Match best = Match::none;
    if (header_at < nodes.size()) {
        best = node.mnemonic.match(nodes[header_at]);
        if (best != Match::none)
            best = std::min(best, match_from(nodes, pattern_at + 1, header_at + 1));
    }
    if (best != Match::same && node.optional)
        best = std::max(best, match_from(nodes, pattern_at + 1, header_at));
    return best;
}

} // namespace chip_tools::scpi

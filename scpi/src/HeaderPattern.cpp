#include <chip_tools/scpi/HeaderPattern.hpp>

#include <cctype>

namespace chip_tools::scpi {

namespace {

bool is_mnemonic(std::string_view text)
{
    if (text.empty())
        return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (!(std::isalnum(c) != 0 || c == '_' || (c == '*' && i == 0)))
            return false;
    }
    return true;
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
        if (optional) {
            const std::size_t close = written.find(']');
            if (close == std::string_view::npos)
                return false;
            std::string_view inside = written.substr(1, close - 1);
            if (!inside.empty() && inside.front() == ':')
                inside.remove_prefix(1);
            if (!is_mnemonic(inside))
                return false;
            nodes_.push_back({Mnemonic(inside), true});
            written.remove_prefix(close + 1);
            continue;
        }
        if (written.front() == ':')
            written.remove_prefix(1);
        const std::size_t end = written.find_first_of(":[");
        const std::string_view name = written.substr(0, end);
        if (!is_mnemonic(name))
            return false;
        nodes_.push_back({Mnemonic(name), false});
        written.remove_prefix(name.size());
    }
    return !nodes_.empty();
}

bool HeaderPattern::matches(const std::vector<std::string_view>& nodes, bool query) const
{
    return query == query_ && matches_from(nodes, 0, 0);
}

bool HeaderPattern::matches_from(const std::vector<std::string_view>& nodes, std::size_t pattern_at,
                                 std::size_t header_at) const
{
    if (pattern_at == nodes_.size())
        return header_at == nodes.size();
    const Node& node = nodes_[pattern_at];
    if (header_at < nodes.size() && node.mnemonic.matches(nodes[header_at]) &&
        matches_from(nodes, pattern_at + 1, header_at + 1))
        return true;
    return node.optional && matches_from(nodes, pattern_at + 1, header_at);
}

} // namespace chip_tools::scpi

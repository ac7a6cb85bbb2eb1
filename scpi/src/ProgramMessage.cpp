#include <chip_tools/scpi/ProgramMessage.hpp>

#include <cctype>

namespace chip_tools::scpi {

namespace {

// IEEE 488.2 white space: every control character and the space, the zero byte included.
bool is_space(char c) { return static_cast<unsigned char>(c) <= ' '; }

// Pieces of text between the separators that stand outside single or double quotes.
std::vector<std::string_view> split_outside_quotes(std::string_view text, char separator)
{
    std::vector<std::string_view> pieces;
    char quote = 0;
    std::size_t begin = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == separator) {
            pieces.push_back(text.substr(begin, i - begin));
            begin = i + 1;
        }
    }
    pieces.push_back(text.substr(begin));
    return pieces;
}

bool is_node(std::string_view node, bool first)
{
    if (node.empty())
        return false;
    for (std::size_t i = 0; i < node.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(node[i]);
        if (!(std::isalnum(c) != 0 || c == '_' || (c == '*' && i == 0 && first)))
            return false;
    }
    return true;
}

ProgramUnit syntax_error()
{
    ProgramUnit unit;
    unit.error = Error::syntax;
    return unit;
}

} // namespace

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

std::vector<std::string_view> split_units(std::string_view line)
{
    std::vector<std::string_view> units;
    for (const std::string_view piece : split_outside_quotes(line, ';')) {
        const std::string_view unit = trimmed(piece);
        if (!unit.empty())
            units.push_back(unit);
    }
    return units;
}

ProgramUnit parse_unit(std::string_view text)
{
    ProgramUnit unit;
    text = trimmed(text);
    std::size_t header_end = 0;
    while (header_end < text.size() && !is_space(text[header_end]))
        ++header_end;
    std::string_view header = text.substr(0, header_end);
    if (!header.empty() && header.front() == ':')
        header.remove_prefix(1);
    unit.query = !header.empty() && header.back() == '?';
    if (unit.query)
        header.remove_suffix(1);
    for (const std::string_view node : split_outside_quotes(header, ':')) {
        if (!is_node(node, unit.nodes.empty()))
            return syntax_error();
        unit.nodes.push_back(node);
    }
    // A common command stands alone: "*IDN:X" is no header.
    if (unit.nodes.size() > 1 && unit.nodes.front().front() == '*')
        return syntax_error();

    const std::string_view rest = trimmed(text.substr(header_end));
    if (rest.empty())
        return unit;
    for (const std::string_view piece : split_outside_quotes(rest, ',')) {
        const std::string_view parameter = trimmed(piece);
        if (parameter.empty())
            return syntax_error();
        unit.parameters.push_back(parameter);
    }
    return unit;
}

} // namespace chip_tools::scpi

#include "korvan/XmlNesting.hpp"

#include <algorithm>

namespace korvan {

namespace {

// Where the reader looks, one character at a time. The reader's text ends at its first NUL,
// as the copy it parses is NUL-terminated.
class XmlWalk {
public:
    explicit XmlWalk(std::string_view text) : text_(text.substr(0, text.find('\0'))) {}

    std::optional<std::size_t> deeper_than(std::size_t limit)
    {
        skip_byte_order_mark();
        std::size_t depth = 0;
        for (;;) {
            if (depth == 0) {
                // Between top-level nodes only blanks may come.
                skip_blanks();
                if (at_end() || peek() != '<')
                    return std::nullopt;
            } else {
                // Character data up to the next markup.
                while (!at_end() && peek() != '<')
                    ++at_;
                if (at_end())
                    return std::nullopt;
            }
            const std::size_t start = at_;
            ++at_; // '<'
            if (peek() == '/') {
                if (depth == 0 || !skip_closing_tag())
                    return std::nullopt;
                --depth;
                continue;
            }
            if (peek() == '?' || peek() == '!') {
                if (!skip_markup())
                    return std::nullopt;
                continue;
            }
            bool empty_element = false;
            if (!skip_start_tag(empty_element))
                return std::nullopt;
            // An empty element is a level of the reader's recursion too, one it returns from.
            if (depth + 1 > limit)
                return line_of(start);
            if (!empty_element)
                ++depth;
        }
    }

private:
    static bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
    static bool is_name_char(char c) { return !is_blank(c) && c != '/' && c != '>' && c != '?'; }
    static bool is_attribute_name_char(char c)
    {
        return is_name_char(c) && c != '<' && c != '=' && c != '!';
    }

    bool at_end() const { return at_ >= text_.size(); }
    char peek(std::size_t ahead = 0) const
    {
        return at_ + ahead < text_.size() ? text_[at_ + ahead] : '\0';
    }
    bool looking_at(std::string_view word) const
    {
        return text_.compare(at_, word.size(), word) == 0;
    }
    // Moves past the next occurrence of end; false when there is none.
    bool skip_past(std::string_view end)
    {
        const std::size_t found = text_.find(end, at_);
        if (found == std::string_view::npos)
            return false;
        at_ = found + end.size();
        return true;
    }
    void skip_blanks()
    {
        while (!at_end() && is_blank(peek()))
            ++at_;
    }
    std::size_t skip_name(bool (*is_part)(char))
    {
        const std::size_t first = at_;
        while (!at_end() && is_part(peek()))
            ++at_;
        return at_ - first;
    }
    std::size_t line_of(std::size_t position) const
    {
        return 1 +
               static_cast<std::size_t>(std::count(text_.begin(), text_.begin() + position, '\n'));
    }

    void skip_byte_order_mark()
    {
        if (looking_at("\xEF\xBB\xBF"))
            at_ += 3;
    }

    // After "</".
    bool skip_closing_tag()
    {
        ++at_;
        skip_name(is_name_char);
        skip_blanks();
        if (peek() != '>')
            return false;
        ++at_;
        return true;
    }

    // Declarations, processing instructions, comments, CDATA and the document type: none of
    // them holds an element. After '<'.
    bool skip_markup()
    {
        if (peek() == '?') {
            ++at_;
            return skip_past("?>");
        }
        if (looking_at("!--")) {
            at_ += 3;
            return skip_past("-->");
        }
        if (looking_at("![CDATA[")) {
            at_ += 8;
            return skip_past("]]>");
        }
        if (looking_at("!DOCTYPE") && is_blank(peek(8))) {
            at_ += 9;
            return skip_document_type();
        }
        // Anything else after "<!" is skipped up to its '>'.
        return skip_past(">");
    }

    // Up to its '>', with brackets of the internal subset nesting and hiding any '>' in them.
    bool skip_document_type()
    {
        while (!at_end() && peek() != '>') {
            if (peek() == '[') {
                int brackets = 1;
                ++at_;
                while (brackets > 0) {
                    if (at_end())
                        return false;
                    if (peek() == '[')
                        ++brackets;
                    else if (peek() == ']')
                        --brackets;
                    ++at_;
                }
            } else {
                ++at_;
            }
        }
        if (at_end())
            return false;
        ++at_;
        return true;
    }

    // The name, the attributes with their quoted values and the closing '>' or "/>". After '<'.
    bool skip_start_tag(bool& empty_element)
    {
        if (skip_name(is_name_char) == 0)
            return false;
        skip_blanks();
        while (!at_end() && is_attribute_name_char(peek())) {
            skip_name(is_attribute_name_char);
            skip_blanks();
            if (peek() != '=')
                return false;
            ++at_;
            skip_blanks();
            const char quote = peek();
            if (quote != '"' && quote != '\'')
                return false;
            ++at_;
            const std::size_t closing = text_.find(quote, at_);
            if (closing == std::string_view::npos)
                return false;
            at_ = closing + 1;
            skip_blanks();
        }
        empty_element = peek() == '/';
        if (empty_element)
            ++at_;
        if (peek() != '>')
            return false;
        ++at_;
        return true;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

} // namespace

std::optional<std::size_t> line_nested_deeper_than(std::string_view text, std::size_t limit)
{
    return XmlWalk(text).deeper_than(limit);
}

} // namespace korvan

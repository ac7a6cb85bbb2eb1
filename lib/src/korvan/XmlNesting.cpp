#include "korvan/XmlNesting.hpp"

#include <algorithm>
#include <vector>

namespace korvan {

namespace {

// Where the reader looks, one character at a time. The reader's text ends at its first NUL,
// as the copy it parses is NUL-terminated.
class XmlWalk {
public:
    explicit XmlWalk(std::string_view text) : text_(text.substr(0, text.find('\0'))) {}

    std::optional<NestingFault> fault(std::size_t depth_limit)
    {
        skip_byte_order_mark();
        for (;;) {
            if (open_.empty()) {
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
                const auto name = skip_closing_tag();
                if (open_.empty() || !name)
                    return std::nullopt;
                if (*name != open_.back().name)
                    return mismatch(start, *name);
                open_.pop_back();
                continue;
            }
            if (peek() == '?' || peek() == '!') {
                if (!skip_markup())
                    return std::nullopt;
                continue;
            }
            bool empty_element = false;
            const std::string_view name = skip_start_tag(empty_element);
            if (name.empty())
                return std::nullopt;
            // An empty element is a level of the reader's recursion too, one it returns from.
            if (open_.size() + 1 > depth_limit)
                return NestingFault{line_of(start), "elements nested deeper than " +
                                                        std::to_string(depth_limit) + " levels"};
            if (!empty_element)
                open_.push_back({name, start});
        }
    }

private:
    // An element whose closing tag is still to come: its name and where its start tag begins.
    struct OpenElement {
        std::string_view name;
        std::size_t start;
    };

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

    // The name the tag gives, which may be empty, or nothing when the tag is not one. After '<'.
    std::optional<std::string_view> skip_closing_tag()
    {
        ++at_;
        const std::size_t first = at_;
        const std::string_view name = text_.substr(first, skip_name(is_name_char));
        skip_blanks();
        if (peek() != '>')
            return std::nullopt;
        ++at_;
        return name;
    }

    // The closing tag at start names another element than the innermost open one.
    NestingFault mismatch(std::size_t start, std::string_view name) const
    {
        const OpenElement& element = open_.back();
        return {line_of(start), "closing tag </" + std::string(name) + "> does not match <" +
                                    std::string(element.name) + "> of line " +
                                    std::to_string(line_of(element.start))};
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
    // The element's name, empty when the tag is not one.
    std::string_view skip_start_tag(bool& empty_element)
    {
        const std::size_t first = at_;
        const std::string_view name = text_.substr(first, skip_name(is_name_char));
        if (name.empty())
            return {};
        skip_blanks();
        while (!at_end() && is_attribute_name_char(peek())) {
            skip_name(is_attribute_name_char);
            skip_blanks();
            if (peek() != '=')
                return {};
            ++at_;
            skip_blanks();
            const char quote = peek();
            if (quote != '"' && quote != '\'')
                return {};
            ++at_;
            const std::size_t closing = text_.find(quote, at_);
            if (closing == std::string_view::npos)
                return {};
            at_ = closing + 1;
            skip_blanks();
        }
        empty_element = peek() == '/';
        if (empty_element)
            ++at_;
        if (peek() != '>')
            return {};
        ++at_;
        return name;
    }

    std::string_view text_;
    std::size_t at_ = 0;
    // Never more than the depth limit: the walk ends before it opens one more.
    std::vector<OpenElement> open_;
};

} // namespace

std::optional<NestingFault> nesting_fault(std::string_view text, std::size_t depth_limit)
{
    return XmlWalk(text).fault(depth_limit);
}

} // namespace korvan

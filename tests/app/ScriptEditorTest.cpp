/*
 * Checks two visible services of the script editor: the colouring of Lua source and the width of
 * the line number margin. For colours, a table gives source text and the kind expected for pieces
 * of it; the text is put into a real editor and the kind of each character is worked back from the
 * formats in the document's layout. No event loop runs in between, so the results must be in place
 * as soon as setPlainText returns.
 */
#include "scripts/ScriptEditor.hpp"
#include "scripts/LuaHighlighter.hpp"

#include <QTextBlock>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using korvan::gui::LuaHighlighter;
using korvan::gui::ScriptEditor;
using Kind = LuaHighlighter::Kind;

namespace {

// EXPECT_EQ compares two const char* by address. That works because both sides come from this
// function, where a kind always returns the same literal; a copy of the text elsewhere might not
// compare equal.
const char* kind_name(std::optional<Kind> kind)
{
    if (!kind)
        return "plain";
    switch (*kind) {
    case Kind::keyword:
        return "keyword";
    case Kind::string:
        return "string";
    case Kind::comment:
        return "comment";
    case Kind::number:
        return "number";
    }
    return "?";
}

// What the highlighter made of one character of the editor.
std::optional<Kind> kind_at(const QTextBlock& block, int position)
{
    // Highlighting is stored as extra formats of the block's layout, not in the text's own
    // character formats.
    for (const QTextLayout::FormatRange& range : block.layout()->formats()) {
        if (position < range.start || position >= range.start + range.length)
            continue;
        // A kind is recognised by its foreground alone, so the four need different colours; if two
        // shared one, the earlier in this list would be reported.
        for (Kind kind : {Kind::keyword, Kind::string, Kind::comment, Kind::number})
            if (range.format.foreground() == LuaHighlighter::format(kind).foreground())
                return kind;
    }
    return std::nullopt;
}

struct Span {
    int line;
    const char* text;         // found in that line
    std::optional<Kind> kind; // of every character of it
};

struct Highlighting {
    const char* name;
    const char* source;
    std::vector<Span> spans;
};

TEST(ScriptEditorTest, LuaIsHighlighted)
{
    // A long string closes only at a bracket of its own level, so ]] and the quotes inside [==[
    // remain string. In y..2 the dots stay plain and only the 2 is a number.
    const Highlighting cases[] = {
        {"keywords, numbers and a comment",
         "local n = 0x1F + 3.5e-2 -- note",
         {{0, "local", Kind::keyword},
          {0, "n =", std::nullopt},
          {0, "0x1F", Kind::number},
          {0, "3.5e-2", Kind::number},
          {0, "-- note", Kind::comment}}},
        {"strings hide comments and quotes",
         R"(print("a -- b", 'it\'s') end)",
         {{0, "print", std::nullopt},
          {0, R"("a -- b")", Kind::string},
          {0, R"('it\'s')", Kind::string},
          {0, "end", Kind::keyword}}},
        {"digits in names and after concatenation",
         "x1 = y..2",
         {{0, "x1", std::nullopt}, {0, "..", std::nullopt}, {0, "2", Kind::number}}},
        {"a long string with a level",
         R"(s = [==[ a ]] "b" ]==] if)",
         {{0, R"([==[ a ]] "b" ]==])", Kind::string}, {0, "if", Kind::keyword}}},
        {"a block comment over lines",
         "--[[ one\nlocal 'two'\n]] end",
         {{0, "--[[ one", Kind::comment},
          {1, "local 'two'", Kind::comment},
          {2, "]]", Kind::comment},
          {2, "end", Kind::keyword}}},
        {"a long string over lines",
         "t = [[\nreturn 1\n]] return",
         {{1, "return 1", Kind::string}, {2, "]]", Kind::string}, {2, "return", Kind::keyword}}},
        {"an unclosed quote ends with its line",
         "s = \"open\nlocal",
         {{0, "\"open", Kind::string}, {1, "local", Kind::keyword}}},
    };
    for (const Highlighting& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptEditor editor;
        editor.setPlainText(QString::fromUtf8(c.source));
        for (const Span& span : c.spans) {
            const QTextBlock block = editor.document()->findBlockByNumber(span.line);
            // Takes the first occurrence in the line, so a span's text must not appear earlier in
            // it with another kind.
            const int start = block.text().indexOf(QString::fromUtf8(span.text));
            ASSERT_GE(start, 0) << span.text;
            // qstrlen counts bytes, so it matches the character positions only while span texts
            // are ASCII.
            for (int i = start; i < start + static_cast<int>(qstrlen(span.text)); ++i)
                EXPECT_EQ(kind_name(kind_at(block, i)), kind_name(span.kind))
                    << span.text << " at " << i - start;
        }
    }
}

TEST(ScriptEditorTest, TheLineNumberMarginGrowsWithTheLineCount)
{
    ScriptEditor editor;
    const auto width_for = [&editor](int lines) {
        // n - 1 newlines make n lines, and a single line is the empty text.
        editor.setPlainText(QString(lines - 1, '\n'));
        // The text starts right after the numbers.
        EXPECT_EQ(editor.line_numbers()->width(), editor.line_number_width()) << lines;
        EXPECT_EQ(editor.viewport()->x(), editor.line_numbers()->x() + editor.line_number_width())
            << lines;
        return editor.line_number_width();
    };
    const int one = width_for(1);
    EXPECT_GT(one, 0);
    EXPECT_EQ(width_for(99), one) << "room for two digits from the start";
    const int thousand = width_for(1000);
    EXPECT_GT(thousand, one);
    EXPECT_GT(width_for(100000), thousand);
    EXPECT_EQ(width_for(5), one) << "and it shrinks back";
}

} // namespace

/*
 * Colours Lua source one line at a time, as Qt hands each text block to highlightBlock. That scans
 * from left to right: each branch recognises one token by its first characters, colours it if
 * needed and moves the index past it, so text inside a string or comment is never taken for code.
 * Long brackets may span lines, so long_bracket stores an open one as the block's state, and the
 * next call decodes that state before it scans. Qt goes on to the following block when a block's
 * state changes, so opening or closing a bracket recolours the lines below.
 */
#include "scripts/LuaHighlighter.hpp"

#include <QColor>
#include <QFont>
#include <QSet>
#include <QString>

namespace korvan::gui {

namespace {

// A line inside a long bracket carries its level and kind to the next: 1 + 2 * level for a
// string, one more for a comment. Anything below 1 is ordinary code.
constexpr int CODE = 0;

// Level 0 gives 1 for a string and 2 for a comment; a level 2 comment gives 6. highlightBlock
// undoes this arithmetic, so the two must change together.
int state_of(int level, LuaHighlighter::Kind kind)
{
    return 1 + 2 * level + (kind == LuaHighlighter::Kind::comment ? 1 : 0);
}

bool is_name_start(QChar c) { return c.isLetter() || c == '_'; }
bool is_name_char(QChar c) { return c.isLetterOrNumber() || c == '_'; }

bool is_keyword(const QString& word)
{
    static const QSet<QString> keywords = {"and",   "break", "do",       "else", "elseif", "end",
                                           "false", "for",   "function", "goto", "if",     "in",
                                           "local", "nil",   "not",      "or",   "repeat", "return",
                                           "then",  "true",  "until",    "while"};
    return keywords.contains(word);
}

// The level of a long bracket opening at i ("[", level times "=", "["), or -1 for none.
int opening_level(const QString& text, int i)
{
    // Callers may pass an index past the end, as happens for a line ending in "--".
    if (i >= text.size() || text[i] != '[')
        return -1;
    int j = i + 1;
    while (j < text.size() && text[j] == '=')
        ++j;
    // For "[==[" at 0, j stops at 3 and the level is 3 - 0 - 1 = 2. A lone "[" or "[=" without a
    // second bracket gives -1.
    return j < text.size() && text[j] == '[' ? j - i - 1 : -1;
}

// One past the number starting at i, read as Lua reads numerals: digits and points, then an
// exponent (e for decimal, p for hexadecimal).
int number_end(const QString& text, int i)
{
    const int n = text.size();
    const bool hex = text[i] == '0' && i + 1 < n && (text[i + 1] == 'x' || text[i + 1] == 'X');
    const auto is_digit = [hex](QChar c) {
        // In hexadecimal, e is a digit, so 0x1e5 is read whole here and only p can start an
        // exponent.
        return hex ? c.isDigit() || (c.toLower() >= 'a' && c.toLower() <= 'f') : c.isDigit();
    };
    int j = hex ? i + 2 : i;
    while (j < n && (is_digit(text[j]) || text[j] == '.'))
        ++j;
    // In "1.5e-3+x" the digits stop at 3, the exponent and its sign are stepped over, and the
    // result is 6, leaving "+x" as code. Exponent digits are decimal even after p.
    if (j < n && text[j].toLower() == (hex ? 'p' : 'e')) {
        ++j;
        if (j < n && (text[j] == '+' || text[j] == '-'))
            ++j;
        while (j < n && text[j].isDigit())
            ++j;
    }
    return j;
}

} // namespace

LuaHighlighter::LuaHighlighter(QTextDocument* document) : QSyntaxHighlighter(document) {}

QTextCharFormat LuaHighlighter::format(Kind kind)
{
    QTextCharFormat format;
    switch (kind) {
    case Kind::keyword:
        format.setForeground(QColor(0, 0, 160));
        format.setFontWeight(QFont::Bold);
        break;
    case Kind::string:
        format.setForeground(QColor(0, 128, 0));
        break;
    case Kind::comment:
        format.setForeground(QColor(128, 128, 128));
        format.setFontItalic(true);
        break;
    case Kind::number:
        format.setForeground(QColor(160, 0, 160));
        break;
    }
    return format;
}

// Colouring begins at start, which takes in the dashes of a comment, while the search for the
// closing bracket begins at body, past the opening one. Returns the index after the closing
// bracket, or -1 when the rest of the line belongs to the bracket.
int LuaHighlighter::long_bracket(const QString& text, int start, int body, int level, Kind kind)
{
    // Only a bracket of the same level closes: level 2 looks for "]==]" and passes over "]]".
    const QString close = ']' + QString(level, '=') + ']';
    const int at = text.indexOf(close, body);
    const int end = at < 0 ? text.size() : at + close.size();
    setFormat(start, end - start, format(kind));
    if (at >= 0)
        return end;
    setCurrentBlockState(state_of(level, kind));
    return -1;
}

void LuaHighlighter::highlightBlock(const QString& text)
{
    // Set first, so that each way out leaves ordinary code as the state unless long_bracket
    // replaces it.
    setCurrentBlockState(CODE);
    int i = 0;
    const int previous = previousBlockState();
    // The first block has no predecessor and Qt reports -1, which counts as code too.
    if (previous > CODE) {
        // State 6 gives level 5 / 2 = 2 and remainder 1, a comment; state 5 gives level 2 and
        // remainder 0, a string.
        const int level = (previous - 1) / 2;
        const Kind kind = (previous - 1) % 2 ? Kind::comment : Kind::string;
        i = long_bracket(text, 0, 0, level, kind);
    }
    const int n = text.size();
    // A negative index means an unclosed long bracket has taken the rest of the line.
    while (i >= 0 && i < n) {
        const QChar c = text[i];
        const QChar next = i + 1 < n ? text[i + 1] : QChar();
        if (c == '-' && next == '-') {
            const int level = opening_level(text, i + 2);
            if (level < 0) {
                setFormat(i, n - i, format(Kind::comment));
                return;
            }
            // The body starts after two dashes, two brackets and level equals signs: 6 characters
            // for "--[==[".
            i = long_bracket(text, i, i + level + 4, level, Kind::comment);
        } else if (c == '[' && opening_level(text, i) >= 0) {
            const int level = opening_level(text, i);
            i = long_bracket(text, i, i + level + 2, level, Kind::string);
        } else if (c == '"' || c == '\'') {
            int j = i + 1;
            // A backslash takes the next character with it, so an escaped quote doesn't end the
            // string. That step can carry j past the end, as can a missing quote, hence the clamp
            // below.
            while (j < n && text[j] != c)
                j += text[j] == '\\' ? 2 : 1;
            j = qMin(j + 1, n);
            setFormat(i, j - i, format(Kind::string));
            i = j;
        } else if (c == '.' && next == '.') {
            // Concatenation and varargs: the point before a digit is not a fraction here.
            i += 2;
        } else if (c.isDigit() || (c == '.' && next.isDigit())) {
            const int j = number_end(text, i);
            setFormat(i, j - i, format(Kind::number));
            i = j;
        } else if (is_name_start(c)) {
            // The whole name is read before it is compared, so "ending" isn't coloured for its
            // "end", nor "x1" for its digit.
            int j = i + 1;
            while (j < n && is_name_char(text[j]))
                ++j;
            if (is_keyword(text.mid(i, j - i)))
                setFormat(i, j - i, format(Kind::keyword));
            i = j;
        } else {
            ++i;
        }
    }
}

} // namespace korvan::gui

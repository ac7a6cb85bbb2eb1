#pragma once

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

class QString;
class QTextDocument;

namespace korvan::gui {

// Colours Lua source: keywords, numbers, strings and comments, the long-bracket forms
// ([[ ]], [==[ ]==], --[[ ]]) across lines included.
class LuaHighlighter : public QSyntaxHighlighter {
    Q_OBJECT

public:
    enum class Kind { keyword, string, comment, number };

    explicit LuaHighlighter(QTextDocument* document);

    static QTextCharFormat format(Kind kind);

protected:
    void highlightBlock(const QString& text) override;

private:
    // Formats a long string or comment opened at start whose body begins at body; returns
    // where it ends, or -1 when it runs on into the next line.
    int long_bracket(const QString& text, int start, int body, int level, Kind kind);
};

} // namespace korvan::gui

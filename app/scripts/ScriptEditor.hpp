#pragma once

#include <QTextEdit>

class QEvent;
class QPaintEvent;
class QResizeEvent;

namespace korvan::gui {

class LuaHighlighter;

// The script editor: plain text in a fixed-pitch font, Lua highlighting, and the line numbers
// in a margin at its left (the interpreter's messages name lines). Lines do not wrap, so one
// number stands for one line of the file.
class ScriptEditor : public QTextEdit {
    Q_OBJECT

public:
    explicit ScriptEditor(QWidget* parent = nullptr);

    // Room for the digits of the last line's number, two at least.
    int line_number_width() const;
    QWidget* line_numbers() const { return line_numbers_; }
    LuaHighlighter* highlighter() const { return highlighter_; }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update_margin();
    void paint_line_numbers(const QPaintEvent& event);

    QWidget* line_numbers_;
    LuaHighlighter* highlighter_;
};

} // namespace korvan::gui

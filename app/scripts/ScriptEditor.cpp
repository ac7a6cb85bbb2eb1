/*
 * Adds a line number strip to a text edit by reserving a left viewport margin and laying a child
 * widget over it. The strip has no class of its own: the editor filters its events and paints it
 * from the document's blocks. A new line count or a resize goes through update_margin(), which
 * sets the margin and the strip's geometry; scrolling and edits just repaint the strip.
 */
#include "scripts/ScriptEditor.hpp"

#include "scripts/LuaHighlighter.hpp"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QPaintEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextBlock>

namespace korvan::gui {

namespace {

constexpr int NUMBER_PADDING = 4;
constexpr int TAB_COLUMNS = 4;
const QColor MARGIN_BACKGROUND(240, 240, 240);

} // namespace

ScriptEditor::ScriptEditor(QWidget* parent)
    : QTextEdit(parent), line_numbers_(new QWidget(this)),
      highlighter_(new LuaHighlighter(document()))
{
    setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // Must follow setFont(), because the tab width is measured in the font then in force.
    setTabStopDistance(TAB_COLUMNS * fontMetrics().horizontalAdvance(QLatin1Char(' ')));
    setLineWrapMode(QTextEdit::NoWrap);
    // Formatted text is pasted as plain text, so foreign fonts cannot upset the line heights.
    setAcceptRichText(false);
    line_numbers_->setObjectName(QStringLiteral("line_numbers_"));
    line_numbers_->installEventFilter(this);
    connect(document(), &QTextDocument::blockCountChanged, this, &ScriptEditor::update_margin);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, line_numbers_,
            qOverload<>(&QWidget::update));
    connect(this, &QTextEdit::textChanged, line_numbers_, qOverload<>(&QWidget::update));
    update_margin();
}

int ScriptEditor::line_number_width() const
{
    int digits = 1;
    // Counts digits by division: 120 goes to 12, then 1, which makes three. Below ten lines the
    // width is still that of two digits, so the text does not shift when the tenth line is added.
    for (int lines = document()->blockCount(); lines >= 10; lines /= 10)
        ++digits;
    return 2 * NUMBER_PADDING + qMax(digits, 2) * fontMetrics().horizontalAdvance(QLatin1Char('9'));
}

void ScriptEditor::update_margin()
{
    setViewportMargins(line_number_width(), 0, 0, 0);
    const QRect contents = contentsRect();
    line_numbers_->setGeometry(contents.left(), contents.top(), line_number_width(),
                               contents.height());
    line_numbers_->update();
}

void ScriptEditor::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    update_margin();
}

bool ScriptEditor::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == line_numbers_ && event->type() == QEvent::Paint) {
        paint_line_numbers(static_cast<QPaintEvent&>(*event));
        // Handled here, so the strip's own paint code does not run.
        return true;
    }
    return QTextEdit::eventFilter(watched, event);
}

void ScriptEditor::paint_line_numbers(const QPaintEvent& event)
{
    QPainter painter(line_numbers_);
    painter.fillRect(event.rect(), MARGIN_BACKGROUND);
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    painter.setFont(font());
    const QAbstractTextDocumentLayout* layout = document()->documentLayout();
    // The viewport shows the document from the scroll bar's value down.
    const int offset = verticalScrollBar()->value();
    const int width = line_numbers_->width() - NUMBER_PADDING;
    const int height = fontMetrics().height();
    // Starts at the block at the top of the viewport, so the cost depends on the lines in view and
    // not on the length of the document.
    for (QTextBlock block = cursorForPosition(QPoint(0, 0)).block(); block.isValid();
         block = block.next()) {
        // Block positions count from the top of the document: a block at 300 with the scroll bar
        // at 280 is drawn at 20.
        const QRectF box = layout->blockBoundingRect(block).translated(0, -offset);
        // Blocks run downwards, so none after this one can touch the area to repaint.
        if (box.top() > event.rect().bottom())
            break;
        if (box.bottom() < event.rect().top())
            continue;
        // Block numbers start at 0, line numbers at 1.
        painter.drawText(0, qRound(box.top()), width, height, Qt::AlignRight,
                         QString::number(block.blockNumber() + 1));
    }
}

} // namespace korvan::gui

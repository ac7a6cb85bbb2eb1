#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <functional>
#include <utility>

// Ends the process once a widget has been painted showing what shown() looks for: the moment a
// user sees it, so a timing of the whole process is the time to it. It watches every widget of
// the program, those made later too. The end is at once, without the program's tear-down, which
// is no part of what is timed.
class EndAfterPaint : public QObject {
public:
    explicit EndAfterPaint(std::function<bool(const QWidget&)> shown) : shown_(std::move(shown))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The filter sees the paint before the widget does: the end comes right after it.
        if (event->type() == QEvent::Paint && watched->isWidgetType() &&
            shown_(*static_cast<const QWidget*>(watched)))
            QTimer::singleShot(0, [] { std::_Exit(EXIT_SUCCESS); });
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<bool(const QWidget&)> shown_;
};

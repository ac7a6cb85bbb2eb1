#pragma once

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QString>
#include <QTimer>

#include <cstdio>
#include <vector>

// Closes every message box that comes up while it lives, as a user would: with the answer
// given where the box has it, else Ok, else No or Cancel; and keeps what each said: a modal box
// must never be left to block a test.
class ModalBoxes {
public:
    struct Box {
        QString title;
        QString text;
    };

    // echo: also print each box as "title: text" on standard error, for a test that watches
    // a process that ends once the box is closed.
    explicit ModalBoxes(bool echo = false) : echo_(echo)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { close_open_box(); });
        timer_.start(10);
    }

    const std::vector<Box>& seen() const { return seen_; }
    // The button later boxes are answered with, where they have it.
    void answer(QMessageBox::StandardButton button) { answer_ = button; }

private:
    void close_open_box()
    {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return;
        seen_.push_back({box->windowTitle(), box->text()});
        if (echo_)
            std::fprintf(stderr, "%s: %s\n", qPrintable(box->windowTitle()),
                         qPrintable(box->text()));
        QAbstractButton* chosen = nullptr;
        for (const auto button : {answer_, QMessageBox::Ok, QMessageBox::No, QMessageBox::Cancel})
            if (!chosen)
                chosen = box->button(button);
        chosen->click();
    }

    bool echo_;
    QMessageBox::StandardButton answer_ = QMessageBox::Ok;
    QTimer timer_;
    std::vector<Box> seen_;
};

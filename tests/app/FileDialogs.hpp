#pragma once

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QPointer>
#include <QString>
#include <QTimer>

// Answers every file dialog that comes up while it lives, as a user would: chooses the given
// path, or cancels when it is empty. A dialog must never be left to block a test.
class FileDialogs {
public:
    explicit FileDialogs(const QString& answer) : answer_(answer)
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer_open_dialog(); });
        timer_.start(10);
    }

    int shown() const { return shown_; }

private:
    void answer_open_dialog()
    {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || dialog == answered_)
            return;
        answered_ = dialog;
        ++shown_;
        // Answered from the dialog's own event loop: a dialog closed before its loop starts
        // (while it is still being shown) would leave that loop running for ever.
        QTimer::singleShot(0, dialog, [this, dialog] {
            if (answer_.isEmpty()) {
                dialog->reject();
                return;
            }
            // Typed into the name box, as selectFile() leaves a box that has the focus alone.
            if (auto* name = dialog->findChild<QLineEdit*>("fileNameEdit"))
                name->setText(answer_);
            // The file dialog's own accept (it checks the choice) is reached through the base.
            static_cast<QDialog*>(dialog)->accept();
        });
    }

    QString answer_;
    QPointer<QFileDialog> answered_;
    QTimer timer_;
    int shown_ = 0;
};

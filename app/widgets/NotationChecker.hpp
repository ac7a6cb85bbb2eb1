#pragma once

#include "widgets/ScaleNotation.hpp"

#include <QWidget>

class Ui_NotationForm;

// The window-wide choice of notation: four radio buttons, one per radix.
class NotationChecker : public QWidget {
    Q_OBJECT

public:
    explicit NotationChecker(QWidget* parent = nullptr);
    ~NotationChecker() override;

Q_SIGNALS:
    // Follows a press, not the checked state, so pressing the current choice again re-announces
    // it and a listener that missed the first one can catch up.
    void change(ScaleNotation notation);

private:
    Ui_NotationForm* form_;
};

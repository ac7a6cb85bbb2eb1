#pragma once

#include "common/BoardSnapshot.hpp"

#include <QObject>
#include <QString>

#include <functional>

class QWidget;

namespace korvan::gui {

// Bench failures as the user sees them: a "Critical error" box for each, except once the board
// is known to be gone. Then the status bar says so, instead of a box per poll or per register,
// until the board is connected again. The window owns one and hands it to its tabs, so a loss
// is shown once whichever tab meets it.
class BenchHealth : public QObject {
    Q_OBJECT

public:
    // Reads the board as it is now: whether it is open and how often it has connected.
    using Board = std::function<korvan::controller::BoardSnapshot()>;

    explicit BenchHealth(Board board, QObject* parent = nullptr);

    // Shows reason in a "Critical error" box over parent, unless the board's loss has already
    // been shown since it last connected.
    void report(QWidget* parent, const QString& reason);
    // Shows an instrument's failure in the same box, whatever became of the board: it tells
    // nothing of the board, and the board's loss does not stand for it.
    void report_instrument(QWidget* parent, const QString& reason);
    // Whether the board has gone since it last connected and that has been shown.
    bool board_lost();

Q_SIGNALS:
    // The board was found gone, once per connection.
    void board_lost_noticed();

private:
    Board board_;
    bool lost_ = false;
    unsigned lost_connection_ = 0; // which connect the board was lost after
};

} // namespace korvan::gui

#include "common/BenchHealth.hpp"

#include <QMessageBox>

#include <utility>

namespace korvan::gui {

BenchHealth::BenchHealth(Board board, QObject* parent) : QObject(parent), board_(std::move(board))
{
}

bool BenchHealth::board_lost()
{
    // A connect since the loss brought the board back.
    if (lost_ && board_().connections != lost_connection_)
        lost_ = false;
    return lost_;
}

void BenchHealth::report(QWidget* parent, const QString& reason)
{
    if (board_lost())
        return;
    const korvan::controller::BoardSnapshot board = board_();
    if (!board.open) {
        lost_ = true;
        lost_connection_ = board.connections;
        Q_EMIT board_lost_noticed();
    }
    report_instrument(parent, reason);
}

void BenchHealth::report_instrument(QWidget* parent, const QString& reason)
{
    QMessageBox::critical(parent, tr("Critical error"), reason, QMessageBox::Ok);
}

} // namespace korvan::gui

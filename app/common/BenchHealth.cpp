#include "common/BenchHealth.hpp"

#include <korvan/Stand.hpp>

#include <QMessageBox>

namespace korvan::gui {

BenchHealth& BenchHealth::instance()
{
    static BenchHealth health;
    return health;
}

bool BenchHealth::board_lost()
{
    // A connect since the loss brought the board back.
    if (lost_ && korvan::Stand::instance()->board.connections() != lost_connection_)
        lost_ = false;
    return lost_;
}

void BenchHealth::report(QWidget* parent, const QString& reason)
{
    if (board_lost())
        return;
    korvan::EvalBoard& board = korvan::Stand::instance()->board;
    if (!board.is_open()) {
        lost_ = true;
        lost_connection_ = board.connections();
        Q_EMIT board_lost_noticed();
    }
    QMessageBox::critical(parent, tr("Critical error"), reason, QMessageBox::Ok);
}

} // namespace korvan::gui

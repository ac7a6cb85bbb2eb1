#include "common/BenchHealth.hpp"

#include <QMessageBox>

#include <utility>

namespace korvan::gui {

BenchHealth::BenchHealth(Bench bench, QObject* parent) : QObject(parent), bench_(std::move(bench))
{
}

bool BenchHealth::board_lost()
{
    // A connect since the loss brought the board back.
    if (lost_ && bench_().connections != lost_connection_)
        lost_ = false;
    return lost_;
}

void BenchHealth::report(QWidget* parent, const QString& reason)
{
    if (board_lost())
        return;
    const korvan::controller::BenchSnapshot bench = bench_();
    if (!bench.board_open) {
        lost_ = true;
        lost_connection_ = bench.connections;
        Q_EMIT board_lost_noticed();
    }
    QMessageBox::critical(parent, tr("Critical error"), reason, QMessageBox::Ok);
}

} // namespace korvan::gui

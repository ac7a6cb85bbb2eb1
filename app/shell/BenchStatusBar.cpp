#include "shell/BenchStatusBar.hpp"

#include <korvan/Stand.hpp>

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace korvan::gui {

namespace {

QString instrument_text(const QString& name, korvan::Stand::InstrumentState state)
{
    if (!state.used)
        return BenchStatusBar::tr("%1: not used").arg(name);
    return state.connected ? BenchStatusBar::tr("%1: reachable").arg(name)
                           : BenchStatusBar::tr("%1: unreachable").arg(name);
}

} // namespace

BenchStatusBar::BenchStatusBar(korvan::Stand& stand, bool simulated, QWidget* parent)
    : QWidget(parent), stand_(stand), simulated_(simulated), state_(new QLabel(this)),
      busy_(new QProgressBar(this)), firmware_(new QLabel(this)), generator_(new QLabel(this)),
      multimeter_(new QLabel(this))
{
    state_->setObjectName("bench_state_");
    busy_->setObjectName("bench_busy_");
    firmware_->setObjectName("bench_firmware_");
    generator_->setObjectName("bench_generator_");
    multimeter_->setObjectName("bench_multimeter_");
    // A range of nothing makes the bar busy: how long a connect takes is not known.
    busy_->setRange(0, 0);
    busy_->setMaximumWidth(120);
    busy_->hide();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    for (QWidget* part : {static_cast<QWidget*>(state_), static_cast<QWidget*>(busy_),
                          static_cast<QWidget*>(firmware_), static_cast<QWidget*>(generator_),
                          static_cast<QWidget*>(multimeter_)})
        layout->addWidget(part);
    layout->addStretch();
    state_->setText(tr("Disconnected"));
}

QString BenchStatusBar::stage_text(korvan::ConnectStage stage)
{
    switch (stage) {
    case korvan::ConnectStage::loading_firmware:
        return tr("Loading firmware");
    case korvan::ConnectStage::waiting_for_board:
        return tr("Waiting for the board");
    case korvan::ConnectStage::board_ready:
        return tr("Connecting instruments");
    }
    return {};
}

void BenchStatusBar::show_connecting(korvan::ConnectStage stage)
{
    state_->setText(stage_text(stage));
    busy_->show();
}

void BenchStatusBar::show_bench()
{
    busy_->hide();
    korvan::EvalBoard& board = stand_.board;
    if (board.is_open()) {
        state_->setText(simulated_ ? tr("Simulated") : tr("Connected"));
        firmware_->setText(tr("Firmware 0x%1")
                               .arg(QString::number(board.firmware_id(), 16)
                                        .rightJustified(2, QLatin1Char('0'))
                                        .toUpper()));
    } else {
        state_->setText(tr("Disconnected"));
        firmware_->clear();
    }
    show_instruments();
}

void BenchStatusBar::show_board_lost()
{
    busy_->hide();
    state_->setText(tr("Disconnected: the board is gone"));
    firmware_->clear();
}

void BenchStatusBar::show_instruments()
{
    generator_->setText(instrument_text(tr("Generator"), stand_.generator_state()));
    multimeter_->setText(instrument_text(tr("Multimeter"), stand_.multimeter_state()));
}

} // namespace korvan::gui

#include "shell/BenchStatusBar.hpp"

#include "common/InstrumentStateText.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>

namespace korvan::gui {

namespace {

QString instrument_text(const QString& name, const korvan::Stand::InstrumentState& state)
{
    return BenchStatusBar::tr("%1: %2").arg(name, instrument_state_text(state));
}

} // namespace

BenchStatusBar::BenchStatusBar(bool simulated, QWidget* parent)
    : QWidget(parent), simulated_(simulated), state_(new QLabel(this)),
      busy_(new QProgressBar(this)), firmware_(new QLabel(this)), generator_(new QLabel(this)),
      multimeter_(new QLabel(this)), serving_(new QLabel(this))
{
    state_->setObjectName("bench_state_");
    busy_->setObjectName("bench_busy_");
    firmware_->setObjectName("bench_firmware_");
    generator_->setObjectName("bench_generator_");
    multimeter_->setObjectName("bench_multimeter_");
    serving_->setObjectName("bench_serving_");
    serving_->hide();
    // A range of nothing makes the bar busy: how long a connect takes is not known.
    busy_->setRange(0, 0);
    busy_->setMaximumWidth(120);
    busy_->hide();
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(24);
    for (QWidget* part : {static_cast<QWidget*>(state_), static_cast<QWidget*>(busy_),
                          static_cast<QWidget*>(firmware_), static_cast<QWidget*>(generator_),
                          static_cast<QWidget*>(multimeter_), static_cast<QWidget*>(serving_)})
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

void BenchStatusBar::show_bench(const korvan::controller::BenchSnapshot& bench)
{
    busy_->hide();
    if (bench.board.open) {
        state_->setText(simulated_ ? tr("Simulated") : tr("Connected"));
        firmware_->setText(tr("Firmware 0x%1")
                               .arg(QString::number(bench.board.firmware_id, 16)
                                        .rightJustified(2, QLatin1Char('0'))
                                        .toUpper()));
    } else {
        state_->setText(tr("Disconnected"));
        firmware_->clear();
    }
    show_instruments(bench.generator, bench.multimeter);
}

void BenchStatusBar::show_board_lost()
{
    busy_->hide();
    state_->setText(tr("Disconnected: the board is gone"));
    firmware_->clear();
}

void BenchStatusBar::show_serving(const QString& text)
{
    serving_->setText(text);
    serving_->setVisible(!text.isEmpty());
}

void BenchStatusBar::show_instruments(const korvan::Stand::InstrumentState& generator,
                                      const korvan::Stand::InstrumentState& multimeter)
{
    generator_->setText(instrument_text(tr("Generator"), generator));
    generator_->setToolTip(QString::fromStdString(generator.identity));
    multimeter_->setText(instrument_text(tr("Multimeter"), multimeter));
    multimeter_->setToolTip(QString::fromStdString(multimeter.identity));
}

} // namespace korvan::gui

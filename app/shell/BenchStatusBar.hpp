#pragma once

#include "common/BenchSnapshot.hpp"

#include <korvan/ConnectProgress.hpp>

#include <QWidget>

class QLabel;
class QProgressBar;

namespace korvan::gui {

// The bench at a glance, for the window's status bar: connected, simulated or disconnected (or
// what a connect in progress is doing, with a busy bar), the board's firmware id, and each
// instrument in use with whether it is reachable.
class BenchStatusBar : public QWidget {
    Q_OBJECT

public:
    explicit BenchStatusBar(bool simulated, QWidget* parent = nullptr);

    void show_connecting(korvan::ConnectStage stage);
    void show_bench(const korvan::controller::BenchSnapshot& bench);
    void show_board_lost();
    // What the window serves on the network ("Serving on 127.0.0.1:5025, 1 client"); nothing
    // when the text is empty.
    void show_serving(const QString& text);
    // Each instrument as the bench knows it now.
    void show_instruments(const korvan::Stand::InstrumentState& generator,
                          const korvan::Stand::InstrumentState& multimeter);

    // What a connect stage is called where the user sees it.
    static QString stage_text(korvan::ConnectStage stage);

private:
    bool simulated_;
    QLabel* state_;
    QProgressBar* busy_;
    QLabel* firmware_;
    QLabel* generator_;
    QLabel* multimeter_;
    QLabel* serving_;
};

} // namespace korvan::gui

#pragma once

#include "common/CommonController.hpp"
#include "shell/BenchConnector.hpp"

class MainWindow;

namespace korvan::controller {

// The main window's controller: reports configuration and connection to the window. The bench
// connects on a worker (see BenchConnector), as often as the user asks.
class Main : public CommonController {
    Q_OBJECT

public:
    explicit Main(MainWindow* window);

    void set_fx2_suspend();
    // The FX2's vendor and product ids from its device descriptor; fails without a board.
    chip_tools::errcode::errcode_t usb_ids(unsigned short& vid, unsigned short& pid);
    // Runs the whole connect sequence in the background; connected() or connect_failed() ends it.
    void connect_bench();
    bool connecting() const;
    // Waits for a connect in progress to end.
    void wait_for_connect();
    // Gives a connect in progress up, waiting only for it to let go of the bench.
    void cancel_connect();

Q_SIGNALS:
    void connect_stage(korvan::ConnectStage stage);
    void connect_failed(const QString& reason);

private:
    void connect_signals();

    MainWindow* window_;
    BenchConnector connector_;
};

} // namespace korvan::controller

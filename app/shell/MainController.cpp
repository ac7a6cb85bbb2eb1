/*
 * Stands between the window and the bench connector. Requests from the window go straight to the
 * connector or the board, and results come back as signals wired once at construction. A connect
 * reports its stages as it goes and ends in either connected or connect_failed, chosen by the code
 * the connector finishes with.
 */
#include "shell/MainController.hpp"

#include "shell/ConnectFailureText.hpp"
#include "shell/MainWindow.hpp"

#include <korvan/Stand.hpp>

namespace korvan::controller {

// The connector is bound to the stand that CommonController provides, so the base class has to be
// constructed first, as the language ensures.
Main::Main(MainWindow* window) : CommonController(nullptr), window_(window), connector_(*stand())
{
    Q_ASSERT_X(window != nullptr, "korvan::controller::Main", "window != nullptr");
    connect_signals();
}

void Main::connect_signals()
{
    QObject::connect(&connector_, &BenchConnector::stage_changed, this, &Main::connect_stage);
    // The failure text is composed here, after the connector has finished, because it reads the
    // cause from the stand.
    QObject::connect(&connector_, &BenchConnector::finished, this,
                     [this](chip_tools::errcode::errcode_t code) {
                         if (code != chip_tools::errcode::success)
                             Q_EMIT connect_failed(connect_failure_text(code, *stand()));
                         else
                             Q_EMIT connected();
                     });
    QObject::connect(this, &Main::connect_stage, window_, &MainWindow::_on_connect_stage);
    QObject::connect(this, &Main::connect_failed, window_, &MainWindow::_on_connect_failed);
    QObject::connect(this, &Main::connected, window_, &MainWindow::_on_connected);
    QObject::connect(this, &Main::config_failed, window_, &MainWindow::_on_config_failed);
    QObject::connect(this, &Main::io_error, window_, &MainWindow::_on_io_error);
}

void Main::connect_bench() { connector_.start(); }

bool Main::connecting() const { return connector_.running(); }

void Main::wait_for_connect() { connector_.wait(); }

// The returned code tells whether vid and pid may be used, so check it before reading them.
chip_tools::errcode::errcode_t Main::usb_ids(unsigned short& vid, unsigned short& pid)
{
    return stand()->board.get_vid_pid(vid, pid);
}

void Main::cancel_connect() { connector_.cancel(); }

void Main::set_fx2_suspend()
{
    // Any nonzero code counts as a failure and reaches the window as io_error; zero passes
    // silently.
    if (const chip_tools::errcode::errcode_t code = stand()->board.fx2_suspend())
        Q_EMIT io_error(reason(code));
}

} // namespace korvan::controller

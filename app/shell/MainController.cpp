#include "shell/MainController.hpp"

#include "shell/MainWindow.hpp"

#include <korvan/Stand.hpp>

namespace korvan::controller {

Main::Main(MainWindow* window) : CommonController(nullptr), window_(window)
{
    Q_ASSERT_X(window != nullptr, "korvan::controller::Main", "window != nullptr");
    connect_signals();
}

void Main::connect_signals()
{
    QObject::connect(this, &Main::connected, window_, &MainWindow::_on_connected);
    QObject::connect(this, &Main::config_failed, window_, &MainWindow::_on_config_failed);
    QObject::connect(this, &Main::io_error, window_, &MainWindow::_on_io_error);
}

void Main::set_fx2_suspend()
{
    if (const chip_tools::errcode::errcode_t code = stand()->board.fx2_suspend())
        Q_EMIT io_error(reason(code));
}

} // namespace korvan::controller

#pragma once

#include "shell/CommonController.hpp"

class MainWindow;

namespace korvan::controller {

// The main window's controller: reports configuration and connection to the window.
class Main : public CommonController {
    Q_OBJECT

public:
    explicit Main(MainWindow* window);

    void set_fx2_suspend();

private:
    void connect_signals();

    MainWindow* window_;
};

} // namespace korvan::controller

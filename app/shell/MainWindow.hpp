#pragma once

#include "registers/ScaleNotation.hpp"
#include "shell/CommonController.hpp"

#include <QMainWindow>

namespace Ui {
class MainWindow;
}

namespace korvan::controller {
class Main;
}

namespace korvan::gui {
class ControlWidget;
class DebugWidget;
class ScriptWidget;
} // namespace korvan::gui

// The program's one window. The first time it is shown it configures and connects the bench;
// only a connected bench gets the working tabs. Bench failures appear as "Critical error" boxes.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Replaces how the first show configures the bench; call before showing.
    void set_configuration(korvan::controller::BenchConfiguration configuration);

Q_SIGNALS:
    void notation_checked(ScaleNotation notation);

private Q_SLOTS:
    void on_set_pwdn__clicked(bool state);
    void on_set_direct__clicked(bool state);
    void on_set_fx2_susp__clicked(bool state);
    void _on_io_error(const QString& reason);
    void _on_connected();
    void _on_config_failed(const QString& reason);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class korvan::controller::Main;

    void show_critical_error(const QString& reason);

    Ui::MainWindow* ui;
    bool is_initialized_ = false;
    korvan::controller::Main* main_controller_;
    korvan::gui::DebugWidget* debug_widget_ = nullptr;
    korvan::gui::ScriptWidget* script_widget_ = nullptr;
    korvan::gui::ControlWidget* control_widget_ = nullptr;
};

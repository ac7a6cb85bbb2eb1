#pragma once

#include "common/CommonController.hpp"
#include "setup/WarningSink.hpp"
#include "widgets/ScaleNotation.hpp"

#include <korvan/ConnectProgress.hpp>

#include <QMainWindow>

namespace Ui {
class MainWindow;
}

namespace korvan::controller {
class Main;
class NetworkServing;
} // namespace korvan::controller

namespace korvan::gui {
class BenchHealth;
class BenchStatusBar;
class ConnectPanel;
class ControlWidget;
class DebugWidget;
class ScriptWidget;
} // namespace korvan::gui

// The program's one window. The first time it is shown it configures the bench and connects it
// in the background, showing what the connect is doing; the working tabs come with the first
// connect that succeeds. Until then, and whenever the board is lost, "Connect" (menu and a
// button in the empty tab area) runs the connect sequence again; the tabs keep their state.
// While connected it is "Reconnect", and while a script runs it asks to stop the script first.
// Bench failures appear as "Critical error" boxes, a lost board once; the status bar shows the
// bench at a glance. A settings store the tabs could not write to is named in a warning at the
// close, once a session.
class MainWindow : public QMainWindow {
    Q_OBJECT

public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Replaces how the first show configures the bench; call before showing.
    void set_configuration(korvan::controller::BenchConfiguration configuration);
    // Where the configuration's warnings go: a warning box each, shown on the GUI thread
    // whichever thread warns (a connect's comes from its worker); dropped once the window is
    // gone. The boxes carry title.
    korvan::controller::WarningSink warning_sink(const QString& title = tr("Configuration"));
    // Whether the bench is the simulated one, for the status bar; call before showing.
    void set_simulated(bool simulated);
    // Whether a connect runs, and waiting for it to end.
    bool connecting() const;
    void wait_for_connect();
    // Serves the board on the network at where ("ADDR:PORT"), as "Serve over the network..."
    // does once its address is given; why not, or empty.
    QString serve(const QString& where);

Q_SIGNALS:
    void notation_checked(ScaleNotation notation);

private Q_SLOTS:
    void on_set_pwdn__clicked(bool state);
    void on_set_direct__clicked(bool state);
    void on_set_fx2_susp__clicked(bool state);
    void _on_io_error(const QString& reason);
    void _on_connected();
    void _on_config_failed(const QString& reason);
    void _on_connect_stage(korvan::ConnectStage stage);
    void _on_connect_failed(const QString& reason);

protected:
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    friend class korvan::controller::Main;

    void show_critical_error(const QString& reason);
    void show_warning(const QString& title, const QString& text);
    // After the tabs have saved their state: a warning naming the store if it could not take it.
    void report_unsaved_settings();
    void connect_bench();
    void create_tabs();
    // Adds a page as a tab of its own, inside a scroll area; tab_index() finds it again.
    void add_tab(QWidget* page, const QString& title);
    int tab_index(const QWidget* page) const;
    // Ctrl+Tab and Ctrl+Shift+Tab go round every tab.
    void add_tab_cycling();
    // The tabs when there are any, else the panel with "Connect".
    void show_tabs_or_panel(bool connecting);
    void show_fx2_info();
    void board_lost();
    // The pin boxes, and the Control tab's power hint, as the board last set the pins.
    void show_pins();
    // The status bar's instruments, as the bench knows them now.
    void show_instruments();
    // "Reconnect" while connected, else "Connect".
    void show_connected(bool connected);
    // "Serve over the network...": asks where, warns beyond loopback, serves; unticked, stops.
    void serve_toggled(bool on);

    Ui::MainWindow* ui;
    bool is_initialized_ = false;
    korvan::controller::Main* main_controller_;
    // How bench failures reach the user, shared by the tabs.
    korvan::gui::BenchHealth* health_;
    korvan::gui::DebugWidget* debug_widget_ = nullptr;
    korvan::gui::ScriptWidget* script_widget_ = nullptr;
    korvan::gui::ControlWidget* control_widget_ = nullptr;
    korvan::gui::ConnectPanel* connect_panel_;
    korvan::gui::BenchStatusBar* status_ = nullptr;
    QAction* connect_action_;
    korvan::controller::NetworkServing* serving_;
    QAction* serve_action_;
    bool simulated_ = false;
    bool settings_unsaved_shown_ = false;
};

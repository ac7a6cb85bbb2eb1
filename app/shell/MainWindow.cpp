#include "shell/MainWindow.hpp"

#include "control/ControlController.hpp"
#include "control/ControlWidget.hpp"
#include "registers/DebugController.hpp"
#include "registers/DebugWidget.hpp"
#include "scripts/ScriptWidget.hpp"
#include "shell/MainController.hpp"
#include "ui_MainWindow.h"

#include <QCloseEvent>
#include <QMessageBox>
#include <QShowEvent>

#include <cstdlib>

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), ui(new Ui::MainWindow), main_controller_(nullptr)
{
    ui->setupUi(this);
    main_controller_ = new korvan::controller::Main(this);
    connect(ui->notation_checker_, &NotationChecker::change, this,
            [this](ScaleNotation notation) { Q_EMIT notation_checked(notation); });
}

MainWindow::~MainWindow()
{
    delete main_controller_;
    delete ui;
}

void MainWindow::set_configuration(korvan::controller::BenchConfiguration configuration)
{
    main_controller_->set_configuration(std::move(configuration));
}

void MainWindow::on_set_pwdn__clicked(bool state) { main_controller_->set_pwdn(state); }
void MainWindow::on_set_direct__clicked(bool state) { main_controller_->set_direct(state); }
void MainWindow::on_set_fx2_susp__clicked(bool) { main_controller_->set_fx2_suspend(); }

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (is_initialized_)
        return;
    main_controller_->configure();
    main_controller_->set_connection();
    is_initialized_ = true;
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Each panel saves its state when it closes.
    if (control_widget_)
        control_widget_->close();
    if (debug_widget_)
        debug_widget_->close();
    main_controller_->disconnect();
    QMainWindow::closeEvent(event);
}

void MainWindow::show_critical_error(const QString& reason)
{
    QMessageBox::critical(this, tr("Critical error"), reason, QMessageBox::Ok);
}

void MainWindow::_on_io_error(const QString& reason) { show_critical_error(reason); }

void MainWindow::_on_config_failed(const QString& reason)
{
    show_critical_error(reason);
    // Nothing can run without a configuration, and whoever started the program must see
    // that it failed.
    std::exit(EXIT_FAILURE);
}

void MainWindow::_on_connected()
{
    auto* control = new korvan::controller::Control(nullptr);
    control_widget_ = new korvan::gui::ControlWidget(control, nullptr);
    ui->main_tabs_->addTab(control_widget_, tr("Control"));
    control_widget_->initialize();
    connect(ui->notation_checker_, &NotationChecker::change, control_widget_,
            &korvan::gui::ControlWidget::notation_changed);

    auto* debug = new korvan::controller::Debug(nullptr);
    debug_widget_ = new korvan::gui::DebugWidget(debug, nullptr);
    debug_widget_->initialize();
    ui->main_tabs_->addTab(debug_widget_, tr("Debug"));
    connect(ui->notation_checker_, &NotationChecker::change, debug_widget_,
            &korvan::gui::DebugWidget::change_notation);

    script_widget_ = new korvan::gui::ScriptWidget(nullptr);
    ui->main_tabs_->addTab(script_widget_, tr("Scripts"));

    // The board's connect sequence leaves the power-down pin at 1; the box shows it.
    ui->set_pwdn_->setChecked(true);
}

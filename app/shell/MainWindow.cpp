#include "shell/MainWindow.hpp"

#include "common/BenchHealth.hpp"
#include "common/SettingsStore.hpp"
#include "control/ControlController.hpp"
#include "control/ControlWidget.hpp"
#include "control/SchemePicture.hpp"
#include "instruments/InstrumentsWidget.hpp"
#include "registers/DebugController.hpp"
#include "registers/DebugWidget.hpp"
#include "scripts/ScriptController.hpp"
#include "scripts/ScriptWidget.hpp"
#include "serve/ServeOptions.hpp"
#include "shell/BenchStatusBar.hpp"
#include "shell/ConnectGuard.hpp"
#include "shell/ConnectPanel.hpp"
#include "shell/MainController.hpp"
#include "shell/NetworkServing.hpp"
#include "ui_MainWindow.h"
#include "widgets/FocusedWheel.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QInputDialog>
#include <QKeySequence>
#include <QMenuBar>
#include <QMessageBox>
#include <QMetaObject>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QSettings>
#include <QShowEvent>
#include <QStatusBar>
#include <QTimer>

#include <cstdlib>

namespace {

// How often the pin boxes look at what the board last sent: no word goes to the board.
constexpr int PINS_PERIOD_MS = 250;
// How long a tab's message stays in the status bar.
constexpr int MESSAGE_MS = 5000;

} // namespace

MainWindow::MainWindow(QWidget* parent)
    : QMainWindow(parent), ui(new Ui::MainWindow), main_controller_(nullptr), health_(nullptr)
{
    // Decoded while the window is built and shown and the bench connects.
    korvan::gui::SchemePicture::preload();
    // Scrolling a tab past a box never edits it, in this window and every box it opens.
    new korvan::gui::FocusedWheel(this);
    ui->setupUi(this);
    main_controller_ = new korvan::controller::Main(this);
    health_ =
        new korvan::gui::BenchHealth([this] { return main_controller_->board_snapshot(); }, this);
    connect(ui->notation_checker_, &NotationChecker::change, this,
            [this](ScaleNotation notation) { Q_EMIT notation_checked(notation); });

    // The panel shares the tabs' cell and stands in for them while there are none.
    connect_panel_ = new korvan::gui::ConnectPanel(this);
    int row = 0, column = 0, rows = 0, columns = 0;
    ui->gridLayout->getItemPosition(ui->gridLayout->indexOf(ui->main_tabs_), &row, &column, &rows,
                                    &columns);
    ui->gridLayout->addWidget(connect_panel_, row, column, rows, columns);
    // A script can run only once the Scripts tab exists, which is when it is worth asking.
    auto* guard = new korvan::gui::ConnectGuard(
        {[this] { return script_widget_ && korvan::controller::Script::instance().is_running(); },
         [] { korvan::controller::Script::instance().stop(); }},
        [this] { connect_bench(); }, this);
    connect(connect_panel_, &korvan::gui::ConnectPanel::connect_requested, guard,
            &korvan::gui::ConnectGuard::request);

    QMenu* bench = menuBar()->addMenu(tr("&Bench"));
    connect_action_ = bench->addAction(QString(), guard, &korvan::gui::ConnectGuard::request);
    connect_action_->setObjectName("connect_action_");
    show_connected(false);
    bench->addAction(ui->actionEZ_USB);
    serving_ = new korvan::controller::NetworkServing(this);
    serve_action_ = bench->addAction(tr("Serve over the network..."));
    serve_action_->setObjectName("serve_action_");
    serve_action_->setCheckable(true);
    connect(serve_action_, &QAction::toggled, this, &MainWindow::serve_toggled);
    bench->addSeparator();
    // As the window's own close: a running script is asked about, the settings are saved.
    QAction* quit = bench->addAction(tr("&Quit"), this, &QWidget::close);
    quit->setObjectName("quit_action_");
    // Spelled out: the standard Quit key is empty on some platforms.
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
    add_tab_cycling();
    connect(ui->actionEZ_USB, &QAction::triggered, this, &MainWindow::show_fx2_info);
    connect(health_, &korvan::gui::BenchHealth::board_lost_noticed, this, &MainWindow::board_lost);
    show_tabs_or_panel(false);
    // Scripts and the Control tab move the pins too; the board keeps what it last sent.
    auto* pins = new QTimer(this);
    connect(pins, &QTimer::timeout, this, &MainWindow::show_pins);
    pins->start(PINS_PERIOD_MS);
    // At the Instruments tab's pace, from the same source: the bar and the tab tell one state.
    auto* instruments = new QTimer(this);
    connect(instruments, &QTimer::timeout, this, &MainWindow::show_instruments);
    instruments->start(korvan::gui::InstrumentsWidget::REFRESH_PERIOD_MS);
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

korvan::controller::WarningSink MainWindow::warning_sink(const QString& title)
{
    const QPointer<MainWindow> window(this);
    return [window, title](const std::string& text) {
        // Always queued, also from the GUI thread: the configuration runs as the window is
        // first shown, before the event loop, and a box opened there would be over no window
        // and would take the stop signals' quit for its own loop, leaving the program running.
        QMetaObject::invokeMethod(
            qApp,
            [window, title, text] {
                if (window)
                    window->show_warning(title, QString::fromStdString(text));
            },
            Qt::QueuedConnection);
    };
}

void MainWindow::set_simulated(bool simulated) { simulated_ = simulated; }

bool MainWindow::connecting() const { return main_controller_->connecting(); }

void MainWindow::wait_for_connect() { main_controller_->wait_for_connect(); }

void MainWindow::on_set_pwdn__clicked(bool state)
{
    main_controller_->set_pwdn(state);
    show_pins();
}

void MainWindow::on_set_direct__clicked(bool state)
{
    main_controller_->set_direct(state);
    show_pins();
}

void MainWindow::on_set_fx2_susp__clicked(bool) { main_controller_->set_fx2_suspend(); }

void MainWindow::show_pins()
{
    // The connect holds the board, and its pin sequence is not over before it ends.
    if (main_controller_->connecting())
        return;
    const korvan::controller::BoardSnapshot board = main_controller_->board_snapshot();
    ui->set_pwdn_->setChecked(board.pwdn.value_or(false));
    ui->set_direct_->setChecked(board.direct.value_or(false));
    if (control_widget_)
        control_widget_->show_power_down(board.open && board.pwdn.value_or(false));
}

void MainWindow::show_instruments()
{
    // A connect under way tells its stages; its end tells the instruments as it left them.
    if (!status_ || main_controller_->connecting())
        return;
    status_->show_instruments(main_controller_->generator_state(),
                              main_controller_->multimeter_state());
}

void MainWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (is_initialized_)
        return;
    // The form's size is larger than a small laptop's screen: the window never starts larger.
    if (const QScreen* screen = this->screen())
        resize(size().boundedTo(screen->availableGeometry().size()));
    status_ = new korvan::gui::BenchStatusBar(simulated_, this);
    statusBar()->addWidget(status_, 1);
    connect(serving_, &korvan::controller::NetworkServing::status_changed, status_,
            &korvan::gui::BenchStatusBar::show_serving);
    main_controller_->configure();
    is_initialized_ = true;
    connect_bench();
}

void MainWindow::connect_bench()
{
    if (main_controller_->connecting())
        return;
    // The pins and the link are the worker's until the connect ends.
    ui->frame->setEnabled(false);
    connect_action_->setEnabled(false);
    main_controller_->connect_bench();
    // Shown at once; the worker reports the stages after this one as it reaches them.
    _on_connect_stage(korvan::ConnectStage::loading_firmware);
}

void MainWindow::_on_connect_stage(korvan::ConnectStage stage)
{
    status_->show_connecting(stage);
    connect_panel_->show_connecting(korvan::gui::BenchStatusBar::stage_text(stage));
    show_tabs_or_panel(true);
}

void MainWindow::_on_connect_failed(const QString& reason)
{
    connect_action_->setEnabled(true);
    show_connected(false);
    status_->show_bench(main_controller_->snapshot());
    connect_panel_->show_not_connected(reason);
    show_tabs_or_panel(false);
    show_critical_error(reason);
}

void MainWindow::show_tabs_or_panel(bool connecting)
{
    const bool tabs = ui->main_tabs_->count() > 0;
    ui->main_tabs_->setVisible(tabs);
    connect_panel_->setVisible(!tabs);
    ui->frame->setEnabled(tabs && !connecting);
}

void MainWindow::board_lost()
{
    status_->show_board_lost();
    connect_panel_->show_not_connected(tr("the board is gone"));
    show_connected(false);
}

void MainWindow::show_connected(bool connected)
{
    connect_action_->setText(QLatin1Char('&') + korvan::gui::ConnectPanel::connect_text(connected));
    connect_panel_->set_connected(connected);
}

QString MainWindow::serve(const QString& where)
{
    const QString why = serving_->start(where, simulated_ ? "simulated" : "board");
    const QSignalBlocker quiet(serve_action_);
    serve_action_->setChecked(serving_->serving());
    return why;
}

void MainWindow::serve_toggled(bool on)
{
    if (!on) {
        serving_->stop();
        return;
    }
    const QSignalBlocker quiet(serve_action_);
    serve_action_->setChecked(false);
    bool given = false;
    const QString where = QInputDialog::getText(
        this, tr("Serve over the network"),
        tr("Serve the board as an SCPI instrument (raw TCP) on ADDRESS:PORT:"), QLineEdit::Normal,
        QStringLiteral("127.0.0.1:5025"), &given);
    if (!given)
        return;
    std::string address;
    std::uint16_t port = 0;
    if (!korvan::serve::parse_listen_address(where.trimmed().toStdString(), address, port) &&
        korvan::serve::beyond_loopback(address) &&
        QMessageBox::warning(
            this, tr("Serve over the network"),
            tr("Anyone who can reach %1 can drive the board. Serve there?").arg(where.trimmed()),
            QMessageBox::Yes | QMessageBox::Cancel, QMessageBox::Cancel) != QMessageBox::Yes)
        return;
    if (const QString why = serve(where); !why.isEmpty())
        QMessageBox::critical(this, tr("Serve over the network"), why);
}

void MainWindow::show_fx2_info()
{
    unsigned short vid = 0;
    unsigned short pid = 0;
    const QString text =
        main_controller_->usb_ids(vid, pid) == chip_tools::errcode::success
            ? tr("Cypress FX2 %1:%2, board firmware 0x%3")
                  .arg(vid, 4, 16, QLatin1Char('0'))
                  .arg(pid, 4, 16, QLatin1Char('0'))
                  .arg(main_controller_->board_snapshot().firmware_id, 2, 16, QLatin1Char('0'))
            : tr("The board is not connected.");
    QMessageBox::information(this, ui->actionEZ_USB->toolTip(), text);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // The user may still keep the window, and with it the script he edits or runs.
    if (script_widget_ && !script_widget_->confirm_close()) {
        event->ignore();
        return;
    }
    // A connect in progress is given up, which ends it soon and leaves the bench disconnected.
    main_controller_->cancel_connect();
    // Each panel saves its state when it closes.
    if (control_widget_)
        control_widget_->close();
    if (debug_widget_)
        debug_widget_->close();
    if (control_widget_ || debug_widget_)
        report_unsaved_settings();
    main_controller_->disconnect();
    QMainWindow::closeEvent(event);
}

void MainWindow::report_unsaved_settings()
{
    // Once a session: every later close finds the same store.
    if (settings_unsaved_shown_)
        return;
    korvan::gui::SettingsStore settings;
    settings.sync();
    // A read-only file, or one whose folder cannot be made, reads without an error: whether
    // the store can be written is asked too.
    if (settings.why_refused().isEmpty() && settings.status() == QSettings::NoError &&
        settings.isWritable())
        return;
    settings_unsaved_shown_ = true;
    QMessageBox::warning(this, tr("Settings not saved"),
                         tr("The settings could not be written to %1, so they were not saved.")
                             .arg(QDir::toNativeSeparators(korvan::gui::SettingsStore::file())));
}

void MainWindow::show_critical_error(const QString& reason)
{
    QMessageBox::critical(this, tr("Critical error"), reason, QMessageBox::Ok);
}

void MainWindow::show_warning(const QString& title, const QString& text)
{
    QMessageBox::warning(this, title, text);
}

void MainWindow::_on_io_error(const QString& reason) { health_->report(this, reason); }

void MainWindow::_on_config_failed(const QString& reason)
{
    show_critical_error(reason);
    // Nothing can run without a configuration, and whoever started the program must see
    // that it failed.
    std::exit(EXIT_FAILURE);
}

void MainWindow::_on_connected()
{
    connect_action_->setEnabled(true);
    show_connected(true);
    status_->show_bench(main_controller_->snapshot());
    if (ui->main_tabs_->count() == 0)
        create_tabs();
    show_pins();
    show_tabs_or_panel(false);
}

void MainWindow::create_tabs()
{
    auto* control = new korvan::controller::Control(nullptr);
    control_widget_ = new korvan::gui::ControlWidget(control, *health_, nullptr);
    add_tab(control_widget_, tr("Control"));
    control_widget_->initialize();
    connect(ui->notation_checker_, &NotationChecker::change, control_widget_,
            &korvan::gui::ControlWidget::notation_changed);
    connect(control_widget_, &korvan::gui::ControlWidget::message, this,
            [this](const QString& text) { statusBar()->showMessage(text, MESSAGE_MS); });

    auto* debug = new korvan::controller::Debug(nullptr);
    debug_widget_ = new korvan::gui::DebugWidget(debug, *health_, nullptr);
    debug_widget_->initialize();
    add_tab(debug_widget_, tr("Debug"));
    connect(ui->notation_checker_, &NotationChecker::change, debug_widget_,
            &korvan::gui::DebugWidget::change_notation);

    script_widget_ = new korvan::gui::ScriptWidget(nullptr);
    add_tab(script_widget_, script_widget_->title());
    connect(script_widget_, &korvan::gui::ScriptWidget::title_changed, this,
            [this](const QString& title) {
                ui->main_tabs_->setTabText(tab_index(script_widget_), title);
            });

    add_tab(new korvan::gui::InstrumentsWidget(*health_, nullptr), tr("Instruments"));
}

void MainWindow::add_tab(QWidget* page, const QString& title)
{
    // A page larger than the window scrolls, so the window fits a small laptop screen.
    auto* scroll = new QScrollArea;
    scroll->setWidget(page);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    ui->main_tabs_->addTab(scroll, title);
}

int MainWindow::tab_index(const QWidget* page) const
{
    for (int index = 0; index < ui->main_tabs_->count(); ++index) {
        const auto* scroll = qobject_cast<const QScrollArea*>(ui->main_tabs_->widget(index));
        if (scroll && scroll->widget() == page)
            return index;
    }
    return -1;
}

void MainWindow::add_tab_cycling()
{
    // Window-wide, so an editor that takes Ctrl+Tab for itself does not end the cycle.
    const auto cycle = [this](QKeySequence::StandardKey keys, int step) {
        auto* action = new QAction(this);
        action->setShortcuts(keys);
        connect(action, &QAction::triggered, this, [this, step] {
            const int count = ui->main_tabs_->count();
            if (count > 0)
                ui->main_tabs_->setCurrentIndex((ui->main_tabs_->currentIndex() + step + count) %
                                                count);
        });
        addAction(action);
    };
    cycle(QKeySequence::NextChild, 1);
    cycle(QKeySequence::PreviousChild, -1);
}

#include "shell/ConnectGuard.hpp"

#include <QMessageBox>

#include <utility>

namespace korvan::gui {

namespace {
// A stopped run ends within 100 ms, unless a bench call holds it up to an instrument's Timeout.
constexpr int POLL_MS = 10;
} // namespace

ConnectGuard::ConnectGuard(Script script, std::function<void()> start_connect, QWidget* parent)
    : QObject(parent), script_(std::move(script)), connect_(std::move(start_connect)),
      parent_(parent)
{
    connect(&poll_, &QTimer::timeout, this, &ConnectGuard::check_ended);
}

void ConnectGuard::request()
{
    if (waiting())
        return;
    if (!script_.running()) {
        connect_();
        return;
    }
    const QMessageBox::StandardButton answer = QMessageBox::question(
        parent_, tr("A script is running"),
        tr("Connecting disconnects the bench and leaves the chip powered down: the running "
           "script's bench calls would fail meanwhile, and it would go on with a chip it did "
           "not set up.\n\nStop the script, then connect?"),
        QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    // Stopping a run that ended while the question waited does nothing; the connect follows.
    script_.stop();
    poll_.start(POLL_MS);
    check_ended();
}

bool ConnectGuard::waiting() const { return poll_.isActive(); }

void ConnectGuard::check_ended()
{
    if (script_.running())
        return;
    poll_.stop();
    connect_();
}

} // namespace korvan::gui

#pragma once

#include "setup/StopSignals.hpp"

#include <QObject>
#include <QSocketNotifier>

namespace korvan::gui {

// SIGINT, SIGTERM, SIGHUP and SIGPIPE as a Qt signal on the GUI thread: the handler writes into
// a pipe, and the event loop reads it, so the window can end as it does when the user closes it.
class StopSignalNotifier : public QObject {
    Q_OBJECT

public:
    explicit StopSignalNotifier(QObject* parent = nullptr);

Q_SIGNALS:
    void stop_asked(int signal);

private:
    void take();

    korvan::controller::StopSignals signals_;
    QSocketNotifier notifier_;
};

} // namespace korvan::gui

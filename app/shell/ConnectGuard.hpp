#pragma once

#include <QObject>
#include <QTimer>

#include <functional>

class QWidget;

namespace korvan::gui {

// Keeps a connect from starting under a running script. The connect sequence disconnects the
// bench and leaves the chip powered down, so a script going on meanwhile would see its bench
// calls fail and then read a chip it no longer set up. While one runs, the user is asked
// whether to stop it first; if so, the connect starts once the run has ended.
class ConnectGuard : public QObject {
    Q_OBJECT

public:
    struct Script {
        std::function<bool()> running;
        // Ends the run soon; running() says when it has.
        std::function<void()> stop;
    };

    ConnectGuard(Script script, std::function<void()> start_connect, QWidget* parent);

    // Connects now, after the script has been stopped, or not at all if the user says no.
    void request();
    // A stopped script is still ending; the connect follows.
    bool waiting() const;

private:
    void check_ended();

    Script script_;
    std::function<void()> connect_;
    QWidget* parent_;
    QTimer poll_;
};

} // namespace korvan::gui

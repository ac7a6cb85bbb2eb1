#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>
#include <korvan/ConnectProgress.hpp>

#include <QObject>

#include <thread>

namespace korvan {
class Stand;
}

namespace korvan::controller {

// Connects the bench on a thread of its own, so the window stays painted and usable while the
// firmware loads and the board comes back. Whatever was connected is disconnected first, so a
// connect can be repeated after a failure or after the board was unplugged. Reports on the GUI
// thread through queued signals.
class BenchConnector : public QObject {
    Q_OBJECT

public:
    explicit BenchConnector(korvan::Stand& stand, QObject* parent = nullptr);
    // Waits for a connect in progress: the bench must not be left half connected.
    ~BenchConnector() override;

    // Starts a connect; does nothing while one runs.
    void start();
    bool running() const;
    // Waits until a connect in progress has ended and its outcome was reported.
    void wait();

Q_SIGNALS:
    void stage_changed(korvan::ConnectStage stage);
    void finished(chip_tools::errcode::errcode_t code);

private:
    void report_end(chip_tools::errcode::errcode_t code);

    korvan::Stand& stand_;
    std::thread worker_;
    bool running_ = false;
};

} // namespace korvan::controller

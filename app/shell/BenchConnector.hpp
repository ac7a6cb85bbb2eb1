#pragma once

#include <chip_tools/basic/Cancellation.hpp>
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
    // Gives a connect in progress up and waits for it: the bench must not be left half
    // connected, nor the window wait for a board that takes its time.
    ~BenchConnector() override;

    // Starts a connect; does nothing while one runs.
    void start();
    bool running() const;
    // Waits until a connect in progress has ended and its outcome was reported.
    void wait();
    // Gives a connect in progress up and waits for its end, which comes soon. A connect given
    // up reports nothing; one that had got through already reports that as usual.
    void cancel();

Q_SIGNALS:
    void stage_changed(korvan::ConnectStage stage);
    void finished(chip_tools::errcode::errcode_t code);

private:
    void report_end(chip_tools::errcode::errcode_t code);

    korvan::Stand& stand_;
    // Thrown from the GUI thread, reset only between two connects.
    chip_tools::Cancellation cancel_;
    std::thread worker_;
    bool running_ = false;
};

} // namespace korvan::controller

#include "shell/BenchConnector.hpp"

#include <korvan/Stand.hpp>

#include <QCoreApplication>
#include <QMetaObject>

namespace korvan::controller {

BenchConnector::BenchConnector(korvan::Stand& stand, QObject* parent)
    : QObject(parent), stand_(stand)
{
    qRegisterMetaType<korvan::ConnectStage>("korvan::ConnectStage");
    qRegisterMetaType<chip_tools::errcode::errcode_t>("chip_tools::errcode::errcode_t");
}

BenchConnector::~BenchConnector()
{
    cancel_.cancel();
    if (worker_.joinable())
        worker_.join();
    stand_.board.set_connect_progress({});
}

bool BenchConnector::running() const { return running_; }

void BenchConnector::start()
{
    if (running_)
        return;
    if (worker_.joinable())
        worker_.join();
    cancel_.reset();
    running_ = true;
    // The stages come from the worker; queued, they reach the window in order.
    stand_.board.set_connect_progress([this](korvan::ConnectStage stage) {
        QMetaObject::invokeMethod(
            this, [this, stage] { Q_EMIT stage_changed(stage); }, Qt::QueuedConnection);
    });
    worker_ = std::thread([this] {
        stand_.disconnect();
        const chip_tools::errcode::errcode_t code = stand_.connect(cancel_);
        QMetaObject::invokeMethod(
            this, [this, code] { report_end(code); }, Qt::QueuedConnection);
    });
}

void BenchConnector::report_end(chip_tools::errcode::errcode_t code)
{
    worker_.join();
    running_ = false;
    if (code == chip_tools::errcode::success || !cancel_.cancelled())
        Q_EMIT finished(code);
}

void BenchConnector::wait()
{
    while (running_)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

void BenchConnector::cancel()
{
    if (!running_)
        return;
    cancel_.cancel();
    wait();
}

} // namespace korvan::controller

#include "scripts/engine/ScriptSession.hpp"

#include <korvan/Stand.hpp>

#include <utility>

namespace korvan::script {

ScriptSession::ScriptSession(ScriptHost& host, ScriptEngine::Events events)
    : host_(&host), events_(std::move(events))
{
}

void ScriptSession::print(const std::string& text)
{
    std::lock_guard<std::mutex> lock(owner_mutex_);
    if (host_)
        host_->print(text);
}

void ScriptSession::plot(const std::string& series, double x, double y)
{
    std::lock_guard<std::mutex> lock(owner_mutex_);
    if (host_)
        host_->plot(series, x, y);
}

void ScriptSession::plot_clear()
{
    std::lock_guard<std::mutex> lock(owner_mutex_);
    if (host_)
        host_->plot_clear();
}

void ScriptSession::flush()
{
    std::lock_guard<std::mutex> lock(owner_mutex_);
    if (host_)
        host_->flush();
}

void ScriptSession::problem(const std::string& text)
{
    std::lock_guard<std::mutex> lock(owner_mutex_);
    if (host_)
        host_->problem(text);
}

void ScriptSession::started()
{
    std::lock_guard<std::mutex> lock(owner_mutex_);
    if (host_ && events_.started)
        events_.started();
}

void ScriptSession::ended(RunOutcome outcome, const std::string& message, int exit_status)
{
    std::lock_guard<std::mutex> lock(owner_mutex_);
    if (host_ && events_.ended)
        events_.ended(outcome, message, exit_status);
}

void ScriptSession::let_go()
{
    std::lock_guard<std::mutex> lock(owner_mutex_);
    host_ = nullptr;
    events_ = {};
}

bool ScriptSession::begin_run()
{
    std::lock_guard<std::mutex> lock(state_mutex_);
    if (running_)
        return false;
    running_ = true;
    stopping_ = false;
    exit_status_.reset();
    return true;
}

void ScriptSession::end_run()
{
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        running_ = false;
        stopping_ = false;
        if (instruments_interrupted_)
            korvan::Stand::instance()->resume_instruments();
        instruments_interrupted_ = false;
    }
    state_changed_.notify_all();
}

bool ScriptSession::running() const
{
    std::lock_guard<std::mutex> lock(state_mutex_);
    return running_;
}

bool ScriptSession::wait_idle(std::chrono::milliseconds bound)
{
    std::unique_lock<std::mutex> lock(state_mutex_);
    return state_changed_.wait_for(lock, bound, [this] { return !running_; });
}

void ScriptSession::request_stop()
{
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        if (!running_)
            return;
        stopping_ = true;
        if (!instruments_interrupted_)
            korvan::Stand::instance()->interrupt_instruments();
        instruments_interrupted_ = true;
    }
    state_changed_.notify_all();
}

bool ScriptSession::stop_requested() const { return stopping_; }

void ScriptSession::request_exit(int status)
{
    {
        std::lock_guard<std::mutex> lock(state_mutex_);
        if (!running_)
            return;
        if (!exit_status_)
            exit_status_ = status;
        stopping_ = true;
    }
    state_changed_.notify_all();
}

std::optional<int> ScriptSession::exit_requested() const
{
    std::lock_guard<std::mutex> lock(state_mutex_);
    return exit_status_;
}

bool ScriptSession::sleep(std::chrono::milliseconds duration)
{
    const auto deadline = std::chrono::steady_clock::now() + duration;
    std::unique_lock<std::mutex> lock(state_mutex_);
    return !state_changed_.wait_until(lock, deadline, [this] { return stopping_.load(); });
}

} // namespace korvan::script

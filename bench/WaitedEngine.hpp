#pragma once

#include "scripts/engine/ScriptEngine.hpp"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

// A script engine whose runs a benchmark times whole: run() performs a script and returns its
// outcome once it has ended.
class WaitedEngine {
public:
    explicit WaitedEngine(korvan::script::ScriptHost& host)
        : engine_(host, {[] {},
                         [this](korvan::script::RunOutcome how, const std::string&, int) {
                             std::lock_guard<std::mutex> lock(mutex_);
                             outcome_ = how;
                             ended_ = true;
                             ended_signal_.notify_all();
                         }})
    {
    }
    ~WaitedEngine() { engine_.wait(std::chrono::seconds(5)); }

    WaitedEngine(const WaitedEngine&) = delete;
    WaitedEngine& operator=(const WaitedEngine&) = delete;

    korvan::script::RunOutcome run(const std::string& path)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ended_ = false;
        }
        engine_.perform(path);
        std::unique_lock<std::mutex> lock(mutex_);
        ended_signal_.wait(lock, [this] { return ended_; });
        return outcome_;
    }

private:
    std::mutex mutex_;
    std::condition_variable ended_signal_;
    bool ended_ = false;
    korvan::script::RunOutcome outcome_ = korvan::script::RunOutcome::failed;
    // Last: its thread reports to the members above.
    korvan::script::ScriptEngine engine_;
};

#pragma once

#include "scripts/engine/LuaMemory.hpp"
#include "scripts/engine/ScriptEngine.hpp"
#include "scripts/engine/ScriptHost.hpp"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>

namespace korvan::script {

// What an engine shares with its runner thread and the binding's functions: the way out to
// the host and the events, whether a run is under way, the stop request, and the interpreter's
// memory. Held by shared pointer, so that a runner the engine had to give up on still finds it
// alive.
class ScriptSession {
public:
    ScriptSession(ScriptHost& host, ScriptEngine::Events events);

    ScriptSession(const ScriptSession&) = delete;
    ScriptSession& operator=(const ScriptSession&) = delete;

    // The way out; each call is dropped once the owner has let go.
    void print(const std::string& text);
    void plot(const std::string& series, double x, double y);
    void plot_clear();
    void flush();
    void problem(const std::string& text);
    void started();
    void ended(RunOutcome outcome, const std::string& message, int exit_status);
    // From its return on, nothing reaches the host or the events any more.
    void let_go();

    // Marks a run under way and clears the stop and exit requests of the last one; false when a
    // run is already under way.
    bool begin_run();
    void end_run();
    bool running() const;
    // True when no run is under way, waiting at most bound for that.
    bool wait_idle(std::chrono::milliseconds bound);

    // Asks the run under way to end, and ends the bench's instrument exchanges until the run
    // has ended: a query waiting for its reply is out of reach of the interpreter's checks.
    // Nothing happens when idle.
    void request_stop();
    // Lock-free: the interpreter's count hook reads it every few hundred instructions.
    bool stop_requested() const;
    // Sleeps for duration unless a stop comes first; false when it was cut short that way.
    bool sleep(std::chrono::milliseconds duration);

    // The run asks to end with this status, as os.exit does: it is stopped, and ends as exited.
    // The first request of a run counts.
    void request_exit(int status);
    // The status asked for, when the run under way (or the last one) asked to exit.
    std::optional<int> exit_requested() const;

    LuaMemory& memory() { return memory_; }

private:
    // Serialises every call out, so that let_go() can wait for the one in progress.
    std::mutex owner_mutex_;
    ScriptHost* host_;
    ScriptEngine::Events events_;

    mutable std::mutex state_mutex_;
    std::condition_variable state_changed_;
    bool running_ = false;
    std::atomic<bool> stopping_{false};
    // The bench's instruments were interrupted for this run's stop; resumed as it ends.
    bool instruments_interrupted_ = false;
    std::optional<int> exit_status_;

    LuaMemory memory_;
};

} // namespace korvan::script

#pragma once

#include "scripts/engine/LuaMemory.hpp"
#include "scripts/engine/ScriptHost.hpp"

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

struct lua_State;

namespace korvan::script {

class ScriptSession;

// How a run ended.
enum class RunOutcome {
    finished, // the chunk returned
    failed,   // it could not be loaded, or raised an error
    stopped,  // stop() ended it
    exited,   // the script called os.exit
};

// The script engine: one Lua 5.3 interpreter with the bench binding installed (global table
// "Stand", "print" to the host, "csleep", "plot", "plot_clear"), running one script file at a
// time on a thread of its own. The interpreter is kept between runs, so globals survive.
//
// os.exit ends the run, not the program: the run ends as exited with the status asked for
// (true 0, false 1, none 0), which a pcall in the script cannot hold back, and the host decides
// what that means. The interpreter holds at most memory_limit() bytes; past it the script fails
// with "not enough memory" at the line that asked. After each run the garbage is collected and
// the freed memory handed back to the system.
class ScriptEngine {
public:
    // Told on the runner thread: started before the chunk is loaded; ended last, with the
    // interpreter's message ("file:line: ...") when the run failed and the status os.exit asked
    // for when it exited (else 0), and only then is the engine free for the next run. So inside
    // ended() is_running() is still true, perform() is refused and wait() would only time out;
    // neither may throw or destroy the engine.
    struct Events {
        std::function<void()> started;
        std::function<void(RunOutcome outcome, const std::string& message, int exit_status)> ended;
    };

    // The longest the destructor waits for a run to honour stop().
    static constexpr std::chrono::seconds STOP_BOUND{2};
    static constexpr std::size_t DEFAULT_MEMORY_LIMIT = LuaMemory::DEFAULT_LIMIT;

    ScriptEngine(ScriptHost& host, Events events);
    // Stops a run and waits for it (at most STOP_BOUND) before the interpreter is closed; a run
    // that does not end in time leaves the interpreter unclosed rather than pulled from under it.
    ~ScriptEngine();

    ScriptEngine(const ScriptEngine&) = delete;
    ScriptEngine& operator=(const ScriptEngine&) = delete;

    // Starts a run of the file; false (and nothing happens) for an empty path or while a run
    // is under way.
    bool perform(const std::string& path);
    // Ends a run under way within 100 ms, even inside an endless loop or a long csleep; the
    // run ends as stopped. Nothing happens when idle.
    void stop();
    bool is_running() const;
    // Waits until no run is under way, at most bound; true when idle.
    bool wait(std::chrono::milliseconds bound);
    // Any time; a run under way is held to it from its next allocation.
    void set_memory_limit(std::size_t bytes);
    std::size_t memory_limit() const;

private:
    // Shared with the runner thread, which outlives the engine only when a stop timed out.
    std::shared_ptr<ScriptSession> session_;
    lua_State* l_ = nullptr;
    // Guards runner_ between a perform() and the thread it replaces.
    std::mutex runner_mutex_;
    std::thread runner_;
};

} // namespace korvan::script

#include "scripts/engine/ScriptEngine.hpp"

#include "scripts/engine/LuaBinding.hpp"
#include "scripts/engine/ScriptSession.hpp"
#include "scripts/engine/TextOnlyLoaders.hpp"

#include <lua.hpp>
#include <malloc.h>

#include <new>
#include <optional>
#include <system_error>
#include <utility>

namespace korvan::script {

namespace {

// The loader's words for a binary chunk in a text-only load; its other messages name the file.
constexpr const char BINARY_REFUSED[] = "attempt to load a binary chunk";

// The text __tostring makes of the object, or nothing. Run protected: __tostring is script
// code, so it may raise, or loop until stopped.
int tostring_text(lua_State* L)
{
    return luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING ? 1 : 0;
}

// The error object on top of the stack as text, as the stand-alone interpreter reports it: a
// string or a number as it is, another object by its __tostring when that gives a string.
std::string error_message(lua_State* L)
{
    const int type = lua_type(L, -1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) {
        lua_pushcfunction(L, tostring_text);
        lua_insert(L, -2);
        if (lua_pcall(L, 1, 1, 0) != LUA_OK || lua_type(L, -1) != LUA_TSTRING)
            return std::string("(error object is a ") + lua_typename(L, type) + " value)";
    }
    std::size_t length = 0;
    const char* text = lua_tolstring(L, -1, &length);
    return std::string(text, length);
}

// What the garbage of a run held goes back to the system: the collector frees it into the C
// library's heaps, which keep freed pages until trimmed.
void give_back_memory(lua_State* L)
{
    lua_settop(L, 0);
    lua_gc(L, LUA_GCCOLLECT, 0);
    malloc_trim(0);
}

void run(const std::shared_ptr<ScriptSession>& session, lua_State* L, const std::string& path)
{
    session->started();
    arm_stop_check(L);
    LuaMemory& memory = session->memory();
    memory.forget_refusal();
    // Source text only: the interpreter does not check binary chunks, so a damaged one crashes.
    int status = luaL_loadfilex(L, path.c_str(), "t");
    const bool loaded = status == LUA_OK;
    if (loaded)
        status = lua_pcall(L, 0, LUA_MULTRET, 0);
    RunOutcome outcome = RunOutcome::finished;
    std::string message;
    int exit_status = 0;
    const std::optional<int> exit = session->exit_requested();
    if (loaded && exit) {
        outcome = RunOutcome::exited;
        exit_status = *exit;
    } else if (status != LUA_OK) {
        message = error_message(L);
        outcome = loaded && session->stop_requested() ? RunOutcome::stopped : RunOutcome::failed;
        if (status == LUA_ERRMEM)
            message = memory.refused_at() + message;
        else if (!loaded && message.rfind(BINARY_REFUSED, 0) == 0)
            message = path + ": a precompiled script; only Lua source text can be run";
    }
    give_back_memory(L);
    session->ended(outcome, message, exit_status);
    session->end_run();
}

} // namespace

ScriptEngine::ScriptEngine(ScriptHost& host, Events events)
    : session_(std::make_shared<ScriptSession>(host, std::move(events))),
      l_(session_->memory().new_state())
{
    if (!l_)
        throw std::bad_alloc();
    luaL_openlibs(l_);
    load_text_only(l_);
    install_binding(l_, *session_);
}

ScriptEngine::~ScriptEngine()
{
    stop();
    const bool idle = session_->wait_idle(STOP_BOUND);
    std::lock_guard<std::mutex> lock(runner_mutex_);
    if (idle) {
        if (runner_.joinable())
            runner_.join();
        lua_close(l_);
        return;
    }
    // The run is stuck in a call that never returns to the interpreter, where no stop can
    // reach it. It keeps the session and the interpreter, reaches nobody any more, and ends
    // on its own; waiting for it could mean waiting forever.
    session_->let_go();
    runner_.detach();
}

bool ScriptEngine::perform(const std::string& path)
{
    if (path.empty() || !session_->begin_run())
        return false;
    std::lock_guard<std::mutex> lock(runner_mutex_);
    // The previous run has ended: its thread is past its last step, so this is quick.
    if (runner_.joinable())
        runner_.join();
    try {
        runner_ = std::thread(run, session_, l_, path);
    } catch (const std::system_error&) {
        session_->end_run();
        return false;
    }
    return true;
}

void ScriptEngine::stop() { session_->request_stop(); }

bool ScriptEngine::is_running() const { return session_->running(); }

bool ScriptEngine::wait(std::chrono::milliseconds bound) { return session_->wait_idle(bound); }

void ScriptEngine::set_memory_limit(std::size_t bytes) { session_->memory().set_limit(bytes); }

std::size_t ScriptEngine::memory_limit() const { return session_->memory().limit(); }

} // namespace korvan::script

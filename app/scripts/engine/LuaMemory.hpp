#pragma once

#include <atomic>
#include <cstddef>
#include <string>

struct lua_State;

namespace korvan::script {

// The interpreter's allocator: the C library's, with a bound on the bytes the interpreter
// holds. A block past the bound is refused; the interpreter then collects all its garbage, asks
// once more, and when that is refused too raises its own "not enough memory". That error calls
// no message handler, so the position of the Lua code that asked is kept here for the run's
// message.
class LuaMemory {
public:
    static constexpr std::size_t DEFAULT_LIMIT = std::size_t{1} << 30;

    explicit LuaMemory(std::size_t limit = DEFAULT_LIMIT);
    LuaMemory(const LuaMemory&) = delete;
    LuaMemory& operator=(const LuaMemory&) = delete;

    // A new interpreter allocating here, or null when even its first blocks are refused. One
    // per instance: this must outlive it.
    lua_State* new_state();

    // Any thread; counts from the next block asked for. Blocks already held stay.
    void set_limit(std::size_t bytes);
    std::size_t limit() const;

    // "file:line: " of the innermost Lua code of the interpreter's main thread when a block was
    // last refused (in a coroutine: where the main thread resumed it), or "" when none was or no
    // Lua code ran. Only on the thread running the interpreter.
    std::string refused_at() const;
    void forget_refusal();

private:
    static void* allocate(void* self, void* block, std::size_t old_size, std::size_t new_size);
    void* reallocate(void* block, std::size_t old_size, std::size_t new_size);
    // Runs inside the allocator: it may neither allocate from the interpreter nor raise.
    void note_refusal();

    std::atomic<std::size_t> limit_;
    // Changed only by the thread running the interpreter, one at a time.
    std::size_t in_use_ = 0;
    lua_State* state_ = nullptr;
    // A short source name (at most 60 characters) and a line number.
    char refused_at_[96] = {};
};

} // namespace korvan::script

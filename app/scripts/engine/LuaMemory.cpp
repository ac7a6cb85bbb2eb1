#include "scripts/engine/LuaMemory.hpp"

#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace korvan::script {

namespace {

// As the stand-alone interpreter's: an error outside any protected call ends the program, so it
// says why first.
int panic(lua_State* L)
{
    std::fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", lua_tostring(L, -1));
    return 0;
}

} // namespace

LuaMemory::LuaMemory(std::size_t limit) : limit_(limit) {}

lua_State* LuaMemory::new_state()
{
    state_ = lua_newstate(&LuaMemory::allocate, this);
    if (state_)
        lua_atpanic(state_, panic);
    return state_;
}

void LuaMemory::set_limit(std::size_t bytes) { limit_.store(bytes, std::memory_order_relaxed); }

std::size_t LuaMemory::limit() const { return limit_.load(std::memory_order_relaxed); }

std::string LuaMemory::refused_at() const { return refused_at_; }

void LuaMemory::forget_refusal() { refused_at_[0] = '\0'; }

void* LuaMemory::allocate(void* self, void* block, std::size_t old_size, std::size_t new_size)
{
    return static_cast<LuaMemory*>(self)->reallocate(block, old_size, new_size);
}

void* LuaMemory::reallocate(void* block, std::size_t old_size, std::size_t new_size)
{
    // Without a block, old_size tells the kind of object asked for, not a size.
    const std::size_t held = block ? old_size : 0;
    if (new_size == 0) {
        std::free(block);
        in_use_ -= held;
        return nullptr;
    }
    // Shrinking is never refused: the interpreter counts on it.
    if (new_size > held && new_size - held > limit() - std::min(in_use_, limit())) {
        note_refusal();
        return nullptr;
    }
    void* moved = std::realloc(block, new_size);
    if (moved)
        in_use_ = in_use_ - held + new_size;
    return moved;
}

void LuaMemory::note_refusal()
{
    refused_at_[0] = '\0';
    if (!state_)
        return;
    // Reading the frames allocates nothing; the frames are whole, since the block refused has
    // not changed anything yet.
    lua_Debug frame;
    for (int level = 0; lua_getstack(state_, level, &frame); ++level) {
        if (lua_getinfo(state_, "Sl", &frame) && frame.currentline > 0) {
            std::snprintf(refused_at_, sizeof refused_at_, "%s:%d: ", frame.short_src,
                          frame.currentline);
            return;
        }
    }
}

} // namespace korvan::script

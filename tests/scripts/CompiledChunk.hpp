#pragma once

#include <lua.hpp>

#include <cstddef>
#include <string>

// source compiled to a binary chunk, the bytes luac would write; empty when it does not compile.
inline std::string compiled_chunk(const std::string& source)
{
    lua_State* L = luaL_newstate();
    std::string chunk;
    if (L && luaL_loadstring(L, source.c_str()) == LUA_OK)
        lua_dump(
            L,
            [](lua_State*, const void* bytes, std::size_t size, void* out) {
                static_cast<std::string*>(out)->append(static_cast<const char*>(bytes), size);
                return 0;
            },
            &chunk, 0);
    if (L)
        lua_close(L);
    return chunk;
}

// The same chunk with two bytes of its body changed: a loader that trusts it reads nonsense.
inline std::string damaged_chunk(const std::string& source)
{
    std::string chunk = compiled_chunk(source);
    if (chunk.size() > 40) {
        chunk[chunk.size() / 2] = static_cast<char>(chunk[chunk.size() / 2] ^ 0x5A);
        chunk[chunk.size() / 2 + 7] = static_cast<char>(0xFF);
    }
    return chunk;
}

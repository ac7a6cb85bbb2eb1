#include "scripts/engine/TextOnlyLoaders.hpp"

#include <lua.hpp>

// As in the binding, these run inside the interpreter, which raises its errors with longjmp:
// nothing with a destructor may be alive in them.

namespace korvan::script {

namespace {

constexpr const char* TEXT_MODE = "t";

// Calls the library function in upvalue 1 with the arguments given, the one at mode_index
// replaced by "t". Arguments after it are passed only when given: an absent environment and
// a nil one are not the same to the library.
int with_text_mode(lua_State* L, int mode_index)
{
    if (lua_gettop(L) < mode_index)
        lua_settop(L, mode_index);
    lua_pushstring(L, TEXT_MODE);
    lua_replace(L, mode_index);
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_insert(L, 1);
    lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
    return lua_gettop(L);
}

// load (chunk [, chunkname [, mode [, env]]])
int text_load(lua_State* L) { return with_text_mode(L, 3); }

// loadfile ([filename [, mode [, env]]])
int text_loadfile(lua_State* L) { return with_text_mode(L, 2); }

int dofile_results(lua_State* L, int, lua_KContext) { return lua_gettop(L) - 1; }

// dofile ([filename]), as the base library has it, the chunk allowed to yield.
int text_dofile(lua_State* L)
{
    const char* name = luaL_optstring(L, 1, nullptr);
    lua_settop(L, 1);
    if (luaL_loadfilex(L, name, TEXT_MODE) != LUA_OK)
        return lua_error(L);
    lua_callk(L, 0, LUA_MULTRET, 0, dofile_results);
    return dofile_results(L, 0, 0);
}

// The searcher of Lua modules on package.path, with the package library's messages. Its
// upvalues are the package table and its searchpath, as the library's own searcher holds them.
int text_searcher(lua_State* L)
{
    const char* name = luaL_checkstring(L, 1);
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_pushvalue(L, 1);
    if (lua_getfield(L, lua_upvalueindex(1), "path") != LUA_TSTRING)
        return luaL_error(L, "'package.path' must be a string");
    lua_call(L, 2, 2);
    if (lua_isnil(L, -2))
        return 1; // the places tried
    const char* file = lua_tostring(L, -2);
    if (luaL_loadfilex(L, file, TEXT_MODE) != LUA_OK)
        return luaL_error(L, "error loading module '%s' from file '%s':\n\t%s", name, file,
                          lua_tostring(L, -1));
    lua_pushstring(L, file);
    return 2;
}

void wrap_global(lua_State* L, const char* name, lua_CFunction wrapper)
{
    lua_getglobal(L, name);
    lua_pushcclosure(L, wrapper, 1);
    lua_setglobal(L, name);
}

} // namespace

void load_text_only(lua_State* L)
{
    wrap_global(L, "load", text_load);
    wrap_global(L, "loadfile", text_loadfile);
    lua_register(L, "dofile", text_dofile);
    // The second searcher is the one for Lua files; the others load C libraries, not chunks.
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "searchers");
    lua_pushvalue(L, -2);
    lua_getfield(L, -1, "searchpath");
    lua_pushcclosure(L, text_searcher, 2);
    lua_rawseti(L, -2, 2);
    lua_pop(L, 2);
}

} // namespace korvan::script

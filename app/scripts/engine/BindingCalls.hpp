#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>

#include <lua.hpp>

#include <string>

namespace korvan {
class Stand;
}

namespace korvan::script {

// What every bench function of the binding starts and ends with, for the files beside
// LuaBinding.cpp that add functions to "Stand". Each may raise a Lua error.

// The bench object at argument 1, once a stop asked has been looked at and the script's
// output flushed: every bench call may wait for the board or an instrument.
korvan::Stand& check_stand(lua_State* L);

// Pushes whether code is success, unless a stop asked during the call ends the run here.
void push_ok(lua_State* L, chip_tools::errcode::errcode_t code);

// Calls push(data) in a protected call, for values whose owner has a destructor: pushing can
// raise (out of memory), and the owner must outlive that. push receives data as a light
// userdata at index 1 and leaves one value. Returns the call's status, with its value or its
// error object pushed.
int push_protected(lua_State* L, lua_CFunction push, const void* data);
// The same for one string.
int push_protected(lua_State* L, const std::string& text);

} // namespace korvan::script

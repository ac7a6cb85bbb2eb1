#pragma once

struct lua_State;

namespace korvan::script {

// Makes "load", "loadfile", "dofile" and "require" of a fresh interpreter with the standard
// libraries open take Lua source text only. The interpreter does not check binary chunks, so a
// damaged or crafted one can crash the program; a binary chunk is refused with the loader's
// own "attempt to load a binary chunk" message instead.
void load_text_only(lua_State* L);

} // namespace korvan::script

#pragma once

struct lua_State;

namespace korvan::script {

// Adds the bench's frequency planning to the table on top of the stack (the metatable of the
// bench objects): s:plan, s:program and s:field.
void add_planning_functions(lua_State* L);

} // namespace korvan::script

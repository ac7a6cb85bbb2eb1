#pragma once

struct lua_State;

namespace korvan::script {

class ScriptSession;

// Installs the bench binding into a fresh interpreter: "print" through the session, the table
// "Stand" (which is also the metatable "Stand_tab" of the bench objects), the globals "plot"
// and "plot_clear", and an os.exit that ends the run, not the program. The session is kept in
// the interpreter's registry, so it must outlive the interpreter.
void install_binding(lua_State* L, ScriptSession& session);

// Arms the stop check for a new run: a stopped run leaves it looking at every instruction, and
// a stop already asked is looked at from the first one.
void arm_stop_check(lua_State* L);

} // namespace korvan::script

#include "scripts/engine/LuaBinding.hpp"

#include "scripts/engine/BindingCalls.hpp"
#include "scripts/engine/LuaPlanning.hpp"
#include "scripts/engine/ScriptSession.hpp"

#include <korvan/Stand.hpp>

#include <lua.hpp>

#include <array>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

// The functions below are called by the interpreter, which raises its errors with longjmp:
// nothing with a destructor may be alive where one of its calls can raise, and no C++
// exception may leave them.

namespace korvan::script {

namespace {

using chip_tools::errcode::errcode_t;

constexpr const char* STAND_TAB = "Stand_tab";
// Instructions between two looks at the stop request: microseconds of Lua code, so a stop
// lands well within its 100 ms even in a loop that calls nothing.
constexpr int STOP_CHECK_INTERVAL = 1000;
// Its address is the registry key of the session: unique in the process, no state.
const char SESSION_KEY = 0;

ScriptSession& session_of(lua_State* L)
{
    lua_rawgetp(L, LUA_REGISTRYINDEX, &SESSION_KEY);
    auto* session = static_cast<ScriptSession*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return *session;
}

void stop_check(lua_State* L, lua_Debug* debug);

// level is the stack level whose position prefixes the message: 0 in the hook (the running
// Lua function), 1 in a library function (its caller).
int raise_stopped(lua_State* L, int level)
{
    // From here on every instruction checks: a pcall in the script catches the stop where it
    // was raised, and the very next instruction outside raises it again. Hooks belong to each
    // thread: a coroutine raising it leaves the main thread that resumed it to be armed too;
    // a coroutine between them looks within its usual interval, and prints nothing meanwhile.
    // The one thing out of reach is an xpcall message handler that never returns: the
    // interpreter runs it with hooks off when the error came from a hook.
    lua_sethook(L, stop_check, LUA_MASKCOUNT, 1);
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_sethook(lua_tothread(L, -1), stop_check, LUA_MASKCOUNT, 1);
    lua_pop(L, 1);
    luaL_where(L, level);
    lua_pushliteral(L, "stopped");
    lua_concat(L, 2);
    return lua_error(L);
}

// For the binding's functions: a stop asked may be a thousand instructions from the count
// hook, and nothing may reach the bench or the host after it.
void check_stopped(lua_State* L)
{
    if (session_of(L).stop_requested())
        raise_stopped(L, 1);
}

void stop_check(lua_State* L, lua_Debug*)
{
    if (session_of(L).stop_requested())
        raise_stopped(L, 0);
    else if (lua_gethookcount(L) != STOP_CHECK_INTERVAL)
        // A coroutine left over from a stopped run still checks every instruction.
        lua_sethook(L, stop_check, LUA_MASKCOUNT, STOP_CHECK_INTERVAL);
}

// Runs a call into the host; false when it threw, as nothing may unwind through the
// interpreter.
template <class Call> bool guarded(Call call)
{
    try {
        call();
        return true;
    } catch (...) {
        return false;
    }
}

// Before the script waits: what it printed is seen before the wait, not after.
void flush_before_waiting(lua_State* L)
{
    ScriptSession& session = session_of(L);
    if (!guarded([&] { session.flush(); }))
        luaL_error(L, "the script's output could not be flushed");
}

int push_string(lua_State* L)
{
    const auto* text = static_cast<const std::string*>(lua_touserdata(L, 1));
    lua_pushlstring(L, text->data(), text->size());
    return 1;
}

} // namespace

korvan::Stand& check_stand(lua_State* L)
{
    check_stopped(L);
    flush_before_waiting(L);
    return **static_cast<korvan::Stand**>(luaL_checkudata(L, 1, STAND_TAB));
}

void push_ok(lua_State* L, errcode_t code)
{
    // A stop asked during the call ends the run here: the call it interrupted has no result
    // for the script to act on.
    if (session_of(L).stop_requested())
        raise_stopped(L, 1);
    lua_pushboolean(L, code == chip_tools::errcode::success);
}

int push_protected(lua_State* L, lua_CFunction push, const void* data)
{
    lua_pushcfunction(L, push);
    lua_pushlightuserdata(L, const_cast<void*>(data));
    return lua_pcall(L, 1, 1, 0);
}

int push_protected(lua_State* L, const std::string& text)
{
    return push_protected(L, push_string, &text);
}

namespace {

// Argument conversions: anything that is not a number of the right kind reads as 0.
lua_Integer integer_at(lua_State* L, int index) { return lua_tointegerx(L, index, nullptr); }
unsigned char command_at(lua_State* L, int index)
{
    return static_cast<unsigned char>(integer_at(L, index));
}
double number_at(lua_State* L, int index) { return lua_tonumberx(L, index, nullptr); }
bool truth_at(lua_State* L, int index) { return lua_toboolean(L, index) != 0; }

// Pushes false and why the value at index is refused: the value as tostring shows it, a
// string in quotes, then because. An argument left out is nil, as it is to a Lua function.
void push_refusal(lua_State* L, int index, const char* because)
{
    if (lua_gettop(L) < index)
        lua_settop(L, index);
    const char* shown = luaL_tolstring(L, index, nullptr);
    lua_pushfstring(L, lua_type(L, index) == LUA_TSTRING ? "'%s' %s" : "%s %s", shown, because);
    lua_remove(L, -2);
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
}

// A register command or value from the script: a non-negative integer in any form Lua reads
// as one (7, 7.0, "7", "0x7"), as math.tointeger does. Anything else pushes false and why.
bool register_value_at(lua_State* L, int index, std::uint64_t& value)
{
    int is_integer = 0;
    const lua_Integer integer = lua_tointegerx(L, index, &is_integer);
    if (!is_integer || integer < 0) {
        push_refusal(L, index, is_integer ? "is negative" : "is not an integer");
        return false;
    }
    value = static_cast<std::uint64_t>(integer);
    return true;
}

// Pushes a write's ok and, when it failed, why: the library's problem, or its error's name.
template <class Write> int push_write_result(lua_State* L, Write write)
{
    errcode_t code = chip_tools::errcode::success;
    int pushed = LUA_OK;
    {
        std::string problem;
        code = write(&problem);
        if (code != chip_tools::errcode::success)
            pushed = push_protected(L, problem.empty() ? chip_tools::errcode::err_to_str(code)
                                                       : problem);
    }
    if (pushed != LUA_OK)
        return lua_error(L);
    push_ok(L, code);
    if (code == chip_tools::errcode::success)
        return 1;
    lua_insert(L, -2);
    return 2;
}

// After an instrument call that failed, with the call's ok and its reason pushed: the host
// gets the reason too, after the place in the script that made the call.
void tell_host(lua_State* L)
{
    luaL_where(L, 1);
    lua_pushvalue(L, -2);
    lua_concat(L, 2);
    const char* text = lua_tostring(L, -1);
    ScriptSession& session = session_of(L);
    const bool told = guarded([&] { session.problem(text); });
    lua_pop(L, 1);
    if (!told)
        luaL_error(L, "the failure could not be told");
}

// Pushes an instrument call's ok, then for a failure why: the bench's reason for this
// thread's call, or the error's name. Returns how many it pushed.
int push_instrument_outcome(lua_State* L, const korvan::Stand& stand, errcode_t code)
{
    if (code == chip_tools::errcode::success) {
        push_ok(L, code);
        return 1;
    }
    int pushed = LUA_OK;
    {
        const std::string problem = stand.last_problem();
        pushed =
            push_protected(L, problem.empty() ? chip_tools::errcode::err_to_str(code) : problem);
    }
    if (pushed != LUA_OK)
        return lua_error(L);
    push_ok(L, code);
    lua_insert(L, -2);
    tell_host(L);
    return 2;
}

int stand_new(lua_State* L)
{
    auto* block = static_cast<korvan::Stand**>(lua_newuserdata(L, sizeof(korvan::Stand*)));
    luaL_setmetatable(L, STAND_TAB);
    *block = korvan::Stand::instance();
    return 1;
}

int stand_vid_pid(lua_State* L)
{
    korvan::Stand& stand = check_stand(L);
    unsigned short vid = 0;
    unsigned short pid = 0;
    push_ok(L, stand.board.get_vid_pid(vid, pid));
    lua_pushinteger(L, vid);
    lua_pushinteger(L, pid);
    return 3;
}

template <errcode_t (korvan::EvalBoard::*Read)(unsigned char&)> int board_byte(lua_State* L)
{
    korvan::Stand& stand = check_stand(L);
    unsigned char value = 0;
    push_ok(L, (stand.board.*Read)(value));
    lua_pushinteger(L, value);
    return 2;
}

int stand_get_out(lua_State* L)
{
    korvan::Stand& stand = check_stand(L);
    bool state = false;
    push_ok(L, stand.board.get_out(state));
    lua_pushinteger(L, state ? 1 : 0);
    return 2;
}

template <errcode_t (korvan::EvalBoard::*Set)(bool)> int board_switch(lua_State* L)
{
    korvan::Stand& stand = check_stand(L);
    push_ok(L, (stand.board.*Set)(truth_at(L, 2)));
    return 1;
}

int stand_generator_power(lua_State* L)
{
    korvan::Stand& stand = check_stand(L);
    // An integer switch: true converts to 0, so it switches the generator off.
    return push_instrument_outcome(
        L, stand, stand.gen_power(static_cast<std::uint32_t>(integer_at(L, 2)) != 0));
}

template <errcode_t (korvan::Stand::*Set)(double)> int stand_set_number(lua_State* L)
{
    korvan::Stand& stand = check_stand(L);
    return push_instrument_outcome(L, stand, (stand.*Set)(number_at(L, 2)));
}

// true and the reading, or false and why.
template <errcode_t (korvan::Stand::*Read)(double&)> int stand_read_number(lua_State* L)
{
    korvan::Stand& stand = check_stand(L);
    double value = 0.0;
    const errcode_t code = (stand.*Read)(value);
    if (code != chip_tools::errcode::success)
        return push_instrument_outcome(L, stand, code);
    push_ok(L, code);
    lua_pushnumber(L, value);
    return 2;
}

int stand_write_register(lua_State* L)
{
    korvan::Stand& stand = check_stand(L);
    std::uint64_t command = 0;
    std::uint64_t value = 0;
    if (!register_value_at(L, 2, command) || !register_value_at(L, 3, value))
        return 2;
    return push_write_result(
        L, [&](std::string* problem) { return stand.write_checked(command, value, problem); });
}

int stand_read_register(lua_State* L)
{
    korvan::Stand& stand = check_stand(L);
    unsigned int value = 0;
    push_ok(L, stand.read_register(command_at(L, 2), value));
    lua_pushinteger(L, value);
    return 2;
}

template <errcode_t (korvan::Stand::*Write)(std::uint64_t, std::string*)>
int stand_write(lua_State* L)
{
    korvan::Stand& stand = check_stand(L);
    std::uint64_t value = 0;
    if (!register_value_at(L, 2, value))
        return 2;
    return push_write_result(L,
                             [&](std::string* problem) { return (stand.*Write)(value, problem); });
}

int csleep(lua_State* L)
{
    const lua_Integer count = integer_at(L, 1);
    // Counts are unsigned 32-bit milliseconds; a negative one is a script's slip, not a wait
    // of 49 days.
    const std::uint32_t milliseconds = count < 0 ? 0 : static_cast<std::uint32_t>(count);
    flush_before_waiting(L);
    ScriptSession& session = session_of(L);
    bool slept = false;
    if (!guarded([&] { slept = session.sleep(std::chrono::milliseconds(milliseconds)); }))
        return luaL_error(L, "csleep could not wait");
    if (!slept)
        return raise_stopped(L, 1);
    return 0;
}

// os.exit ends the run the way a stop does, so that no pcall can keep the script going, and
// leaves what exiting means to the host: the program around the interpreter goes on.
int os_exit(lua_State* L)
{
    lua_Integer status = EXIT_SUCCESS;
    if (lua_isboolean(L, 1))
        status = lua_toboolean(L, 1) ? EXIT_SUCCESS : EXIT_FAILURE;
    else
        status = luaL_optinteger(L, 1, EXIT_SUCCESS);
    // Truncated to int as the library's own os.exit does.
    if (!guarded([&] { session_of(L).request_exit(static_cast<int>(status)); }))
        return luaL_error(L, "os.exit could not end the run");
    return raise_stopped(L, 1);
}

// Room for the decimal digits of any lua_Integer and its sign.
using IntegerDigits = std::array<char, 24>;

// The integer at index as Lua writes it, in digits: making a Lua string of it, as tostring
// does, costs more than the rest of a printed line.
std::string_view integer_text(lua_State* L, int index, IntegerDigits& digits)
{
    const auto written =
        std::to_chars(digits.data(), digits.data() + digits.size(), lua_tointeger(L, index));
    return std::string_view(digits.data(), static_cast<std::size_t>(written.ptr - digits.data()));
}

// Pushes the line print makes of its arguments, as Lua's own print does: each as tostring
// shows it (its __tostring, its __name), separated by tabs. Raises what a __tostring raises.
void push_printed_line(lua_State* L, int count)
{
    luaL_Buffer line;
    luaL_buffinit(L, &line);
    for (int index = 1; index <= count; ++index) {
        if (index > 1)
            luaL_addchar(&line, '\t');
        if (lua_isinteger(L, index)) {
            IntegerDigits digits;
            const std::string_view text = integer_text(L, index, digits);
            luaL_addlstring(&line, text.data(), text.size());
        } else {
            luaL_tolstring(L, index, nullptr);
            luaL_addvalue(&line);
        }
    }
    luaL_pushresult(&line);
}

int lua_print(lua_State* L)
{
    check_stopped(L);
    ScriptSession& session = session_of(L);
    const int count = lua_gettop(L);
    IntegerDigits digits;
    std::string_view text;
    // The commonest line, a lone integer, needs no Lua string at all.
    if (count == 1 && lua_isinteger(L, 1)) {
        text = integer_text(L, 1, digits);
    } else {
        push_printed_line(L, count);
        std::size_t length = 0;
        const char* line = lua_tolstring(L, -1, &length);
        text = std::string_view(line, length);
    }
    if (!guarded([&] { session.print(std::string(text)); }))
        return luaL_error(L, "print could not deliver its text");
    return 0;
}

int lua_plot(lua_State* L)
{
    check_stopped(L);
    ScriptSession& session = session_of(L);
    std::size_t length = 0;
    const char* series = lua_tolstring(L, 1, &length);
    const double x = number_at(L, 2);
    const double y = number_at(L, 3);
    if (!guarded([&] { session.plot(series ? std::string(series, length) : std::string(), x, y); }))
        return luaL_error(L, "plot could not deliver its point");
    return 0;
}

int lua_plot_clear(lua_State* L)
{
    check_stopped(L);
    if (!guarded([&] { session_of(L).plot_clear(); }))
        return luaL_error(L, "plot_clear could not reach the plot");
    return 0;
}

const luaL_Reg STAND_PRINT[] = {{"print", lua_print}, {nullptr, nullptr}};

const luaL_Reg STAND_METATABLE[] = {
    {"new", stand_new},
    {"vid_pid", stand_vid_pid},
    {"fw_id", board_byte<&korvan::EvalBoard::get_fw_id>},
    {"spi_capacity", board_byte<&korvan::EvalBoard::get_spi_capacity>},
    {"get_out", stand_get_out},
    {"set_pwdn", board_switch<&korvan::EvalBoard::set_pwdn>},
    {"set_direct", board_switch<&korvan::EvalBoard::set_direct>},
    {"generator_power", stand_generator_power},
    {"set_frequency", stand_set_number<&korvan::Stand::set_frequency>},
    {"set_level", stand_set_number<&korvan::Stand::set_level>},
    {"get_frequency", stand_read_number<&korvan::Stand::get_frequency>},
    {"get_current", stand_read_number<&korvan::Stand::get_current>},
    {"get_voltage", stand_read_number<&korvan::Stand::get_voltage>},
    {"write_register", stand_write_register},
    {"read_register", stand_read_register},
    {"write_ref", stand_write<&korvan::Stand::write_ref>},
    {"write_lfm1", stand_write<&korvan::Stand::write_lfm1>},
    {"write_cint", stand_write<&korvan::Stand::write_cint>},
    {"write_lfm2", stand_write<&korvan::Stand::write_lfm2>},
    {"write_frac", stand_write<&korvan::Stand::write_frac>},
    {"write_lfm3", stand_write<&korvan::Stand::write_lfm3>},
    {"write_cmod", stand_write<&korvan::Stand::write_cmod>},
    {"write_prw", stand_write<&korvan::Stand::write_prw>},
    {"write_ctr1", stand_write<&korvan::Stand::write_ctr1>},
    {"write_pra", stand_write<&korvan::Stand::write_pra>},
    {"write_ctr2", stand_write<&korvan::Stand::write_ctr2>},
    {"write_ctr3", stand_write<&korvan::Stand::write_ctr3>},
    {"csleep", csleep},
    {nullptr, nullptr},
};

} // namespace

void install_binding(lua_State* L, ScriptSession& session)
{
    lua_pushlightuserdata(L, &session);
    lua_rawsetp(L, LUA_REGISTRYINDEX, &SESSION_KEY);

    lua_getglobal(L, "_G");
    luaL_setfuncs(L, STAND_PRINT, 0);
    lua_pop(L, 1);

    luaL_newmetatable(L, STAND_TAB);
    luaL_setfuncs(L, STAND_METATABLE, 0);
    add_planning_functions(L);
    lua_pushvalue(L, -1);
    lua_setfield(L, -2, "__index");
    lua_setglobal(L, "Stand");

    lua_register(L, "plot", lua_plot);
    lua_register(L, "plot_clear", lua_plot_clear);

    lua_getglobal(L, "os");
    lua_pushcfunction(L, os_exit);
    lua_setfield(L, -2, "exit");
    lua_pop(L, 1);

    arm_stop_check(L);
}

void arm_stop_check(lua_State* L)
{
    // A stop asked before the run got here lands on its first instruction.
    lua_sethook(L, stop_check, LUA_MASKCOUNT,
                session_of(L).stop_requested() ? 1 : STOP_CHECK_INTERVAL);
}

} // namespace korvan::script

#include "scripts/engine/LuaPlanning.hpp"

#include "scripts/engine/BindingCalls.hpp"
#include "scripts/engine/ScriptPlanning.hpp"

#include <korvan/Stand.hpp>

#include <lua.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

// As in LuaBinding.cpp: nothing with a destructor may be alive where a call of the interpreter
// can raise, so arguments are read first, the planning runs without the interpreter, and what
// it gives is pushed in protected calls.

namespace korvan::script {

namespace {

using chip_tools::errcode::errcode_t;
using chip_tools::errcode::success;

constexpr int FVCO = 2;
constexpr int STEP = 3;
constexpr int OPTIONS = 4;

// Pushes false and a reason made of format and the value at index as tostring shows it.
void push_refusal(lua_State* L, int index, const char* format)
{
    const char* shown = luaL_tolstring(L, index, nullptr);
    lua_pushfstring(L, format, shown);
    lua_remove(L, -2);
    lua_pushboolean(L, 0);
    lua_insert(L, -2);
}

// Reads the frequency at index; false, with false and why pushed, when it is no number,
// string or nil. A string read stays on the stack, so its text outlives the request.
bool frequency_at(lua_State* L, int index, const char* name, FrequencyArgument& argument)
{
    switch (lua_type(L, index)) {
    case LUA_TNONE:
    case LUA_TNIL:
        argument.kind = FrequencyArgument::Kind::absent;
        return true;
    case LUA_TNUMBER:
        if (lua_isinteger(L, index)) {
            argument.kind = FrequencyArgument::Kind::integer;
            argument.integer = lua_tointeger(L, index);
        } else {
            argument.kind = FrequencyArgument::Kind::number;
            argument.number = lua_tonumber(L, index);
        }
        return true;
    case LUA_TSTRING: {
        std::size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        argument.kind = FrequencyArgument::Kind::text;
        argument.text = std::string_view(text, length);
        return true;
    }
    default:
        lua_pushfstring(L, "%s: a %s is not a frequency", name, luaL_typename(L, index));
        lua_pushboolean(L, 0);
        lua_insert(L, -2);
        return false;
    }
}

// A divider or prescaler choice from the options at index: nil, or a non-negative integer in
// any form Lua reads as one.
bool choice_at(lua_State* L, int index, std::optional<std::uint64_t>& value)
{
    if (lua_isnil(L, index))
        return true;
    int is_integer = 0;
    const lua_Integer integer = lua_tointegerx(L, index, &is_integer);
    if (!is_integer || integer < 0)
        return false;
    value = static_cast<std::uint64_t>(integer);
    return true;
}

// Reads s:plan's arguments, leaving what they refer to on the stack; false, with false and
// why pushed, for one that is not what its place takes.
bool request_at(lua_State* L, PlanRequest& request)
{
    lua_settop(L, OPTIONS);
    if (!frequency_at(L, FVCO, "The wanted Fvco", request.fvco_mhz) ||
        !frequency_at(L, STEP, "The channel step", request.step_hz))
        return false;
    if (lua_isnil(L, OPTIONS))
        return true;
    if (!lua_istable(L, OPTIONS)) {
        push_refusal(L, OPTIONS, "options %s is not a table");
        return false;
    }
    lua_getfield(L, OPTIONS, "fref_mhz");
    if (!frequency_at(L, -1, "Fref", request.fref_mhz))
        return false;
    for (auto [name, choice] : {std::pair{"r", &request.r}, {"pre", &request.pre}}) {
        lua_getfield(L, OPTIONS, name);
        if (!choice_at(L, -1, *choice)) {
            lua_pushfstring(L, "options.%s %%s is not a non-negative integer", name);
            push_refusal(L, -2, lua_tostring(L, -1));
            return false;
        }
    }
    return true;
}

// A plan as the script receives it, with the texts its table holds.
struct PlanOutcome {
    PlannedSetting setting;
    std::string fvco_text;
    std::string error_text;
};

int push_plan_table(lua_State* L)
{
    const auto* outcome = static_cast<const PlanOutcome*>(lua_touserdata(L, 1));
    const Plan& plan = outcome->setting.plan;
    lua_createtable(L, 0, 10);
    for (auto [name, value] : {std::pair{"int", plan.n_int},
                               {"frac", plan.frac},
                               {"mod", plan.mod},
                               {"r", outcome->setting.r},
                               {"pre", static_cast<std::uint32_t>(plan.pre)}}) {
        lua_pushinteger(L, value);
        lua_setfield(L, -2, name);
    }
    for (auto [name, value] : {std::pair{"fvco_mhz", plan.fvco.to_hz() / 1e6},
                               {"error_hz", plan.error.to_hz()},
                               {"error_ppm", plan.error_ppm}}) {
        lua_pushnumber(L, value);
        lua_setfield(L, -2, name);
    }
    for (auto [name, text] :
         {std::pair{"fvco_text", &outcome->fvco_text}, {"error_text", &outcome->error_text}}) {
        lua_pushlstring(L, text->data(), text->size());
        lua_setfield(L, -2, name);
    }
    return 1;
}

// s:plan, and s:program when Program: true and the plan's table, or false and why.
template <bool Program> int plan_call(lua_State* L)
{
    korvan::Stand& stand = check_stand(L);
    PlanRequest request;
    if (!request_at(L, request))
        return 2;
    errcode_t code = success;
    int pushed = LUA_OK;
    {
        PlanOutcome outcome;
        std::string problem;
        code = plan_request(stand, request, outcome.setting, problem);
        if (code == success && Program)
            code = program_setting(stand, outcome.setting, problem);
        if (code == success) {
            outcome.fvco_text = outcome.setting.plan.fvco.exact_text();
            outcome.error_text = outcome.setting.plan.error.exact_text();
            pushed = push_protected(L, push_plan_table, &outcome);
        } else {
            pushed = push_protected(L, problem);
        }
    }
    if (pushed != LUA_OK)
        return lua_error(L);
    push_ok(L, code);
    lua_insert(L, -2);
    return 2;
}

const chip::Register* register_named(const chip::Chip& map, const char* name)
{
    for (const chip::Register* reg : map.registers)
        if (reg->name() == name)
            return reg;
    return nullptr;
}

// s:field(register, field, value): the register's word as the chip image has it (0 when
// unknown) with the field set to value. A register or field the map lacks, or a value the
// field cannot hold, is an argument error: a slip in the script, not a state of the bench.
int stand_field(lua_State* L)
{
    korvan::Stand& stand = check_stand(L);
    const char* register_name = luaL_checkstring(L, 2);
    const char* field_name = luaL_checkstring(L, 3);
    const lua_Integer value = luaL_checkinteger(L, 4);
    const chip::Register* reg = register_named(stand.registers_, register_name);
    if (!reg)
        return luaL_argerror(L, 2, "no such register in the map");
    const auto span = reg->field(field_name);
    if (!span)
        return luaL_argerror(L, 3, "no such field in the register");
    if (value < 0 || static_cast<std::uint64_t>(value) > span->maximum())
        return luaL_argerror(L, 4,
                             lua_pushfstring(L, "does not fit the field (0 to %I)",
                                             static_cast<lua_Integer>(span->maximum())));
    const std::uint32_t word = stand.chip_image().word(reg->command()).value_or(0);
    lua_pushinteger(L, span->with_value(word, static_cast<std::uint32_t>(value)));
    return 1;
}

const luaL_Reg PLANNING[] = {
    {"plan", plan_call<false>},
    {"program", plan_call<true>},
    {"field", stand_field},
    {nullptr, nullptr},
};

} // namespace

void add_planning_functions(lua_State* L) { luaL_setfuncs(L, PLANNING, 0); }

} // namespace korvan::script

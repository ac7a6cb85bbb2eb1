#include "scripts/engine/ScriptPlanning.hpp"

#include <chip_tools/measurements/ShortestDecimal.hpp>
#include <korvan/FrequencyInput.hpp>
#include <korvan/PlanWords.hpp>
#include <korvan/Stand.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace korvan::script {

namespace {

using chip_tools::errcode::errcode_t;
using chip_tools::errcode::incorrect_data_value;
using chip_tools::errcode::success;

errcode_t refuse(std::string& problem, const std::string& reason)
{
    problem = reason;
    return incorrect_data_value;
}

std::string text_of(const FrequencyArgument& argument)
{
    switch (argument.kind) {
    case FrequencyArgument::Kind::text:
        return std::string(argument.text);
    case FrequencyArgument::Kind::integer:
        return std::to_string(argument.integer);
    case FrequencyArgument::Kind::number:
        return chip_tools::measurements::shortest_decimal(argument.number);
    case FrequencyArgument::Kind::absent:
        break;
    }
    return std::string();
}

errcode_t exact_value(const FrequencyArgument& argument, HzUnit unit, const char* name,
                      ExactHz& value, std::string& problem)
{
    std::string why;
    if (parse_frequency(text_of(argument), unit, value, &why))
        return refuse(problem, std::string(name) + ": " + why);
    return success;
}

// The field's value in the register as the chip image has it; nothing while either is unknown.
std::optional<std::uint32_t> image_field(Stand& stand, const chip::Register& reg, const char* field)
{
    const auto word = stand.chip_image().word(reg.command());
    const auto span = reg.field(field);
    if (!word || !span)
        return std::nullopt;
    return span->value_in(*word);
}

errcode_t reference(Stand& stand, const PlanRequest& request, ExactHz& fref, std::string& problem)
{
    FrequencyArgument argument = request.fref_mhz;
    if (argument.kind == FrequencyArgument::Kind::absent) {
        const auto set = stand.generator_setting().frequency_mhz;
        if (!set)
            return refuse(problem, "No reference frequency: set the generator with "
                                   "s:set_frequency(MHz) or give options.fref_mhz");
        argument.kind = FrequencyArgument::Kind::number;
        argument.number = *set;
    }
    return exact_value(argument, HzUnit::mhz, "Fref", fref, problem);
}

errcode_t dividers(Stand& stand, const PlanRequest& request, PlanInput& input, std::string& problem)
{
    const chip::Chip& map = stand.registers_;
    const std::uint64_t r = request.r.value_or(image_field(stand, map.ref, "R").value_or(1));
    if (r > UINT32_MAX)
        return refuse(problem,
                      "R " + std::to_string(r) + " is above " + std::to_string(UINT32_MAX));
    const std::uint64_t pre = request.pre.value_or(image_field(stand, map.ctr1, "PRE").value_or(0));
    // The planner takes any PRE it has no limits for; the word must still hold it.
    if (const auto span = map.ctr1.field("PRE"); span && pre > span->maximum())
        return refuse(problem, "PRE " + std::to_string(pre) + " is above " +
                                   std::to_string(span->maximum()) +
                                   ", the largest CTR1's PRE field holds");
    input.r = static_cast<std::uint32_t>(r);
    input.pre = static_cast<int>(pre);
    return success;
}

std::string joined(const std::vector<std::string>& problems)
{
    std::string text;
    for (const std::string& problem : problems)
        text += (text.empty() ? "" : " ") + problem;
    return text;
}

} // namespace

errcode_t plan_request(Stand& stand, const PlanRequest& request, PlannedSetting& setting,
                       std::string& problem)
{
    PlanInput input;
    ExactHz fvco;
    ExactHz step;
    if (const errcode_t code = reference(stand, request, input.fref, problem))
        return code;
    if (const errcode_t code = dividers(stand, request, input, problem))
        return code;
    if (const errcode_t code =
            exact_value(request.fvco_mhz, HzUnit::mhz, "The wanted Fvco", fvco, problem))
        return code;
    if (request.step_hz.kind != FrequencyArgument::Kind::absent)
        if (const errcode_t code =
                exact_value(request.step_hz, HzUnit::hz, "The channel step", step, problem))
            return code;

    const FrequencyPlanner planner(stand.plan_limits, stand.registers_);
    const PlanResult result = step.numerator == 0 ? planner.solve_best(input, fvco)
                                                  : planner.solve_step(input, fvco, step);
    if (!result.plan)
        return refuse(problem, joined(result.problems));
    setting.plan = *result.plan;
    setting.r = input.r;
    return success;
}

errcode_t program_setting(Stand& stand, const PlannedSetting& setting, std::string& problem)
{
    const chip::Chip& map = stand.registers_;
    PlanWords current;
    for (const PlanSlot& slot : PLAN_ORDER)
        current.*slot.word = stand.chip_image().word((map.*slot.reg).command()).value_or(0);
    const PlanWords words = plan_words(map, setting.plan, setting.r, current);
    std::size_t written = 0;
    if (const errcode_t code = stand.write_plan(words, written)) {
        problem = std::string(chip_tools::errcode::err_to_str(code)) + ", " +
                  std::to_string(written) + " of " + std::to_string(PLAN_WORD_COUNT) +
                  " words written";
        return code;
    }
    return success;
}

} // namespace korvan::script

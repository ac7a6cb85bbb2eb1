#include <korvan/PlanWords.hpp>

#include <korvan/FrequencyPlanner.hpp>

namespace korvan {

namespace {

std::uint32_t with_field(const chip::Register& reg, const char* field, std::uint32_t word,
                         std::uint32_t value)
{
    const auto span = reg.field(field);
    return span ? span->with_value(word, value) : word;
}

} // namespace

PlanWords plan_words(const chip::Chip& map, const Plan& plan, std::uint32_t r,
                     const PlanWords& current)
{
    PlanWords words = current;
    words.ref = with_field(map.ref, "R", current.ref, r);
    words.cint = with_field(map.cint, "INT", current.cint, plan.n_int);
    words.frac = with_field(map.frac, "FRAC", current.frac, plan.frac);
    words.cmod = with_field(map.cmod, "MOD", current.cmod, plan.mod);
    words.ctr1 = with_field(map.ctr1, "PRE", current.ctr1, static_cast<std::uint32_t>(plan.pre));
    return words;
}

} // namespace korvan

#include "control/ControlWords.hpp"

#include <korvan/KorvanChip.hpp>

#include <iterator>

namespace korvan::gui {

namespace {

using chip::Chip;

// The plan word a register of the plan takes; every register a configuration sets is one.
std::uint32_t& word_of(PlanWords& words, chip::Register Chip::*reg)
{
    const PlanSlot* slot = PLAN_ORDER;
    while (slot->reg != reg && slot + 1 != std::end(PLAN_ORDER))
        ++slot;
    return words.*slot->word;
}

// The dividers' places in a configuration, their words taken as they are.
struct DividerSlot {
    chip::Register Chip::*reg;
    std::int32_t RegistersConfig::*value;
};
constexpr DividerSlot DIVIDER_SLOTS[] = {
    {&Chip::ref, &RegistersConfig::r},
    {&Chip::cint, &RegistersConfig::cint},
    {&Chip::frac, &RegistersConfig::frac},
    {&Chip::cmod, &RegistersConfig::mod},
};

std::string missing(const chip::Register& reg, const char* field)
{
    return "the chip map has no field " + std::string(field) + " in register " + reg.name();
}

} // namespace

std::vector<ConfigField> control_fields(RegistersConfig& config)
{
    Ctr1& c1 = config.ctr1;
    Ctr2& c2 = config.ctr2;
    Ctr3& c3 = config.ctr3;
    Pra& pa = config.pra;
    return {
        {&Chip::ctr1, "RST", &c1.rst},
        {&Chip::ctr1, "OFF", &c1.off},
        {&Chip::ctr1, "PRE", &c1.pre},
        {&Chip::ctr1, "PDP", &c1.pdp},
        {&Chip::ctr1, "DLY", &c1.dly},
        {&Chip::ctr1, "OSEL", &c1.osel},
        {&Chip::ctr1, "AUX45", &c1.aux45},
        {&Chip::ctr1, "PRETM", &c1.pretm},
        {&Chip::ctr1, "FO", &c1.fo},
        {&Chip::ctr1, "SDM", &c1.sdm},
        {&Chip::ctr1, "DTHE", &c1.dthe},
        {&Chip::ctr2, "CPI1", &c2.cpi1},
        {&Chip::ctr2, "CPI2", &c2.cpi2},
        {&Chip::ctr2, "LM", &c2.lm},
        {&Chip::ctr2, "CNT", &c2.cnt},
        {&Chip::ctr3, "PMT", &c3.pmt},
        {&Chip::ctr3, "PMCNT", &c3.pmcnt},
        {&Chip::ctr3, "TST", &c3.tst},
        {&Chip::prw, "LFMST", &config.prw.lfmst},
        {&Chip::prw, "PRW", &config.prw.prw},
        {&Chip::pra, "RST", &pa.rst},
        {&Chip::pra, "OFF", &pa.off},
        {&Chip::pra, "PROFEN", &pa.profen},
        {&Chip::pra, "PRA", &pa.pra},
    };
}

std::optional<std::string> plan_words(const chip::Chip& map, const RegistersConfig& config,
                                      PlanWords& words)
{
    RegistersConfig values = config;
    PlanWords planned{};
    for (const ConfigField& place : control_fields(values)) {
        const chip::Register& reg = map.*place.reg;
        const auto span = reg.field(place.field);
        if (!span)
            return missing(reg, place.field) + "; nothing was written";
        std::uint32_t& word = word_of(planned, place.reg);
        word = span->with_value(word, static_cast<std::uint32_t>(*place.value));
    }
    for (const DividerSlot& divider : DIVIDER_SLOTS)
        word_of(planned, divider.reg) = static_cast<std::uint32_t>(config.*divider.value);
    words = planned;
    return std::nullopt;
}

std::optional<std::string> pack_control_words(const chip::Chip& map, const RegistersConfig& config,
                                              ControlWords& words)
{
    PlanWords planned{};
    if (auto error = plan_words(map, config, planned))
        return error;
    words = {planned.ctr1, planned.ctr2, planned.ctr3, planned.prw, planned.pra};
    return std::nullopt;
}

std::optional<std::string> configuration_in(const chip::Chip& map, const ChipImage::Words& image,
                                            RegistersConfig& config)
{
    const auto word = [&](chip::Register Chip::*reg) {
        return image[(map.*reg).command()].value_or(0);
    };
    RegistersConfig read{};
    for (const ConfigField& place : control_fields(read)) {
        const chip::Register& reg = map.*place.reg;
        const auto span = reg.field(place.field);
        if (!span)
            return missing(reg, place.field);
        *place.value = static_cast<std::int32_t>(span->value_in(word(place.reg)));
    }
    for (const DividerSlot& divider : DIVIDER_SLOTS)
        read.*divider.value = static_cast<std::int32_t>(word(divider.reg));
    config = read;
    return std::nullopt;
}

} // namespace korvan::gui

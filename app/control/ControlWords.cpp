#include "control/ControlWords.hpp"

#include <korvan/KorvanChip.hpp>

namespace korvan::gui {

std::optional<std::string> pack_fields(const chip::Register& reg,
                                       std::initializer_list<FieldValue> values,
                                       std::uint32_t& word)
{
    std::uint32_t packed = 0;
    for (const FieldValue& value : values) {
        const auto span = reg.field(value.field);
        if (!span)
            return "the chip map has no field " + std::string(value.field) + " in register " +
                   reg.name() + "; nothing was written";
        packed = span->with_value(packed, static_cast<std::uint32_t>(value.value));
    }
    word = packed;
    return std::nullopt;
}

std::optional<std::string> pack_control_words(const chip::Chip& map, const RegistersConfig& config,
                                              ControlWords& words)
{
    ControlWords packed{};
    const Ctr1& c1 = config.ctr1;
    if (auto error = pack_fields(map.ctr1,
                                 {{"RST", c1.rst},
                                  {"OFF", c1.off},
                                  {"PRE", c1.pre},
                                  {"PDP", c1.pdp},
                                  {"DLY", c1.dly},
                                  {"OSEL", c1.osel},
                                  {"AUX45", c1.aux45},
                                  {"PRETM", c1.pretm},
                                  {"FO", c1.fo},
                                  {"SDM", c1.sdm},
                                  {"DTHE", c1.dthe}},
                                 packed.ctr1))
        return error;
    const Ctr2& c2 = config.ctr2;
    if (auto error = pack_fields(
            map.ctr2, {{"CPI1", c2.cpi1}, {"CPI2", c2.cpi2}, {"LM", c2.lm}, {"CNT", c2.cnt}},
            packed.ctr2))
        return error;
    const Ctr3& c3 = config.ctr3;
    if (auto error = pack_fields(map.ctr3, {{"PMT", c3.pmt}, {"PMCNT", c3.pmcnt}, {"TST", c3.tst}},
                                 packed.ctr3))
        return error;
    if (auto error = pack_fields(map.prw, {{"LFMST", config.prw.lfmst}, {"PRW", config.prw.prw}},
                                 packed.prw))
        return error;
    const Pra& pa = config.pra;
    if (auto error = pack_fields(
            map.pra, {{"RST", pa.rst}, {"OFF", pa.off}, {"PROFEN", pa.profen}, {"PRA", pa.pra}},
            packed.pra))
        return error;
    words = packed;
    return std::nullopt;
}

} // namespace korvan::gui

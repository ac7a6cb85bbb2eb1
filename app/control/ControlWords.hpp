#pragma once

#include "control/RegistersConfig.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

namespace korvan::chip {
struct Chip;
class Register;
} // namespace korvan::chip

namespace korvan::gui {

// The data words of the five control registers.
struct ControlWords {
    std::uint32_t ctr1, ctr2, ctr3, prw, pra;
};

// A value for the register field of this name.
struct FieldValue {
    const char* field;
    std::int32_t value;
};

// Places each value in its field of reg as the chip map lays the fields out: the first at
// bit 0, each next one just above the previous. A value is cut to its field's width, so it
// never reaches a neighbour; fields the values do not name stay 0. Returns what is wrong when
// the map lacks a named field (word is then untouched).
std::optional<std::string> pack_fields(const chip::Register& reg,
                                       std::initializer_list<FieldValue> values,
                                       std::uint32_t& word);

// The five control words of a configuration, packed by the map; what is wrong when the map
// lacks a field the panel sets.
std::optional<std::string> pack_control_words(const chip::Chip& map, const RegistersConfig& config,
                                              ControlWords& words);

} // namespace korvan::gui

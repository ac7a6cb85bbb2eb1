#pragma once

#include "control/RegistersConfig.hpp"

#include <korvan/ChipImage.hpp>
#include <korvan/PlanWords.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvan::chip {
struct Chip;
class Register;
} // namespace korvan::chip

namespace korvan::gui {

// The data words of the five control registers.
struct ControlWords {
    std::uint32_t ctr1, ctr2, ctr3, prw, pra;
};

// One value of a configuration and the register field that holds it.
struct ConfigField {
    chip::Register chip::Chip::*reg;
    const char* field;
    std::int32_t* value;
};

// Every control-register value of config, each with its field; the pointers point into config.
std::vector<ConfigField> control_fields(RegistersConfig& config);

// The five control words of a configuration, packed by the map: each value in its field as the
// map lays the fields out, cut to the field's width, so it never reaches a neighbour; fields no
// value names stay 0. What is wrong when the map lacks a field the panel sets (words is then
// untouched).
std::optional<std::string> pack_control_words(const chip::Chip& map, const RegistersConfig& config,
                                              ControlWords& words);

// The nine words a configuration programs: the dividers as they are, the control words packed.
std::optional<std::string> plan_words(const chip::Chip& map, const RegistersConfig& config,
                                      PlanWords& words);

// The configuration the words of a chip image hold, read by the map: the inverse of
// plan_words, an unknown word taken as 0. What is wrong when the map lacks a field.
std::optional<std::string> configuration_in(const chip::Chip& map, const ChipImage::Words& image,
                                            RegistersConfig& config);

} // namespace korvan::gui

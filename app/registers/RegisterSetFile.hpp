#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvan::gui {

// A register set as the Debug tab saves it into an INI file: in one section, the key
// register<i> holds register i's value in decimal. Other keys and sections belong to whoever
// else keeps notes in the file and are left alone.
struct RegisterSetFile {
    bool has_section = false;
    // The first bad line, "line N: what is wrong": a register named twice, or a value that is
    // not a decimal number below 2^capacity. values is then empty.
    std::optional<std::string> problem;
    // One per register; a register the file does not name reads as 0, as files saved from a
    // shorter map rely on.
    std::vector<std::uint64_t> values;
};

RegisterSetFile read_register_set(const std::string& text, const std::string& section,
                                  std::size_t registers, unsigned capacity);

} // namespace korvan::gui

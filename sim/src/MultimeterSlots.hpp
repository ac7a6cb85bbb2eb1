#pragma once

#include <chip_tools/scpi/CommandTree.hpp>

namespace korvan::sim {

// What *OPT? answers for the meter's two card slots, both empty.
inline constexpr const char* EMPTY_SLOTS = "NONE,NONE";

// The meter's two card slots, both empty: the channel commands answer as a meter without a
// switch card does. No channel is closed (ROUTe:CLOSe? and
// ROUTe:MULTiple:CLOSe? answer the empty list "(@)"), opening them all has nothing to do, and a
// command or query that names a channel is -222, there being none.
void add_slot_commands(chip_tools::scpi::CommandTree& tree);

} // namespace korvan::sim

#pragma once

#include <korvan/Stand.hpp>

#include <QString>

namespace korvan::gui {

// An instrument's state as the user reads it: "not used" when the configuration leaves it
// out, "waiting" while a call has waited for it for a while, "unreachable" when its link is
// down or its latest call failed, else "reachable".
QString instrument_state_text(const korvan::Stand::InstrumentState& state);

// Its link is open and its latest call went through to it.
bool instrument_reachable(const korvan::Stand::InstrumentState& state);

} // namespace korvan::gui

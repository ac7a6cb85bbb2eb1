#pragma once

#include <korvan/Stand.hpp>

#include <QString>

namespace korvan::gui {

// An instrument's state as the user reads it: "not used" when the configuration leaves it
// out, "unreachable" when its link is down or its latest call failed, else "reachable".
QString instrument_state_text(korvan::Stand::InstrumentState state);

} // namespace korvan::gui

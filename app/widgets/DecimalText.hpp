#pragma once

#include <string>

class QDoubleSpinBox;

namespace korvan::gui {

// The number a box shows, as the decimal it reads ("3012.345678"), whatever its locale writes
// for the point: a planner takes it exactly, never through the box's double.
std::string decimal_text(const QDoubleSpinBox& box);

} // namespace korvan::gui

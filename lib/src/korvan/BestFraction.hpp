#pragma once

#include "korvan/WideArithmetic.hpp"

#include <utility>

namespace korvan {

// The fraction a/b closest to x_num / x_den (0 <= x < 1) with 1 <= b <= limit; on a tie the
// smaller denominator wins. x_den must stay below 2^88 and limit below 2^20, so that a
// distance scaled by a denominator, times the other one, stays below 2^128.
std::pair<wide::Wide, wide::Wide> best_fraction(wide::Wide x_num, wide::Wide x_den,
                                                wide::Wide limit);

} // namespace korvan

#pragma once

#include <string>

namespace chip_tools::measurements {

// value as printf's %g writes it, with the fewest significant digits from 6 to 17 that read back
// as the same double: a value of six digits or fewer keeps its %g text ("100", "2.5", "1e+06",
// "1e-05"), a longer one gets every digit it needs (3012345678 is "3012345678", not
// "3.01235e+09"). Always '.' for the point, whatever the process's locale.
std::string shortest_decimal(double value);

} // namespace chip_tools::measurements

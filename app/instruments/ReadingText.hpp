#pragma once

#include <QString>

namespace korvan::gui {

// A reading in the unit with the SI prefix that puts its magnitude in [1, 1000), five
// significant digits: 0.0120345 A is "12.035 mA", 2e-06 A "2.0000 µA", 3.30012 V "3.3001 V".
// Zero is "0.0000" in the bare unit; magnitudes beyond the prefixes keep the nearest one.
QString reading_text(double value, const QString& unit);

// A set value as typed, without trailing zeros: 100 MHz, 3012.345678 MHz, -10.5 dBm.
QString setting_text(double value, const QString& unit);

} // namespace korvan::gui

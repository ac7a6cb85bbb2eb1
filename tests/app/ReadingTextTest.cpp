/*
 * Checks how numbers become display text with a unit. Measured readings are scaled to a prefix and
 * rounded to five significant digits, while settings keep their own unit and digits.
 */
#include "instruments/ReadingText.hpp"

#include <gtest/gtest.h>

#include <limits>

using korvan::gui::reading_text;
using korvan::gui::setting_text;

TEST(ReadingText, PrefixPutsTheMagnitudeBetweenOneAndAThousand)
{
    const struct {
        double value;
        const char* unit;
        QString shown;
    } cases[] = {
        {0.0120346, "A", "12.035 mA"},
        {2e-6, "A", "2.0000 \u00B5A"},
        {1.9e-7, "A", "190.00 nA"},
        {3.300123, "V", "3.3001 V"},
        {-0.25, "V", "-250.00 mV"},
        {1500.0, "V", "1.5000 kV"},
        {0.0, "A", "0.0000 A"},
        // Rounding to five digits can carry into the next prefix.
        {0.99999951, "A", "1.0000 A"},
        {9.999996e-4, "A", "1.0000 mA"},
        // Beyond the prefixes the nearest one stays.
        {2e-12, "A", "0.0020000 nA"},
        {3e6, "V", "3000.0 kV"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(reading_text(c.value, c.unit), c.shown);
    }
    // A NaN has no magnitude to choose a prefix by, so the bare unit follows it.
    EXPECT_EQ(reading_text(std::numeric_limits<double>::quiet_NaN(), "A"), "nan A");
}

// Nothing is scaled here: 3012.345678 MHz stays in MHz with its six decimals, and 100.0 loses its
// empty fraction.
TEST(ReadingText, SettingsShowAsTypedWithoutTrailingZeros)
{
    EXPECT_EQ(setting_text(100.0, "MHz"), "100 MHz");
    EXPECT_EQ(setting_text(3012.345678, "MHz"), "3012.345678 MHz");
    EXPECT_EQ(setting_text(-10.5, "dBm"), "-10.5 dBm");
}

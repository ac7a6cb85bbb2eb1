#include "instruments/ReadingText.hpp"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace korvan::gui {

namespace {

constexpr int SIGNIFICANT_DIGITS = 5;

struct Prefix {
    int exponent; // of 10
    const char* symbol;
};

// From the largest; a multimeter reads from nanoamperes to kilovolts.
constexpr Prefix PREFIXES[] = {{3, "k"}, {0, ""}, {-3, "m"}, {-6, "\u00B5"}, {-9, "n"}};

} // namespace

QString reading_text(double value, const QString& unit)
{
    const Prefix* chosen = &PREFIXES[1];
    // The power of ten of the first significant digit, after rounding to the digits shown:
    // 0.99999951 A rounds up to 1.0000 A, not 1000.0 mA.
    int exponent = 0;
    if (value != 0.0 && std::isfinite(value)) {
        exponent = static_cast<int>(std::floor(std::log10(std::fabs(value))));
        const double digits =
            std::round(std::fabs(value) / std::pow(10.0, exponent - (SIGNIFICANT_DIGITS - 1)));
        if (digits >= std::pow(10.0, SIGNIFICANT_DIGITS))
            ++exponent;
        chosen = &PREFIXES[std::size(PREFIXES) - 1];
        for (const Prefix& prefix : PREFIXES)
            if (exponent >= prefix.exponent) {
                chosen = &prefix;
                break;
            }
    }
    // Digits before the point; below 1, the zeros after it count against the significant ones.
    const int leading = exponent - chosen->exponent + 1;
    const int decimals = std::max(0, SIGNIFICANT_DIGITS - leading);
    return QLocale::c().toString(value / std::pow(10.0, chosen->exponent), 'f', decimals) +
           QLatin1Char(' ') + QString::fromUtf8(chosen->symbol) + unit;
}

QString setting_text(double value, const QString& unit)
{
    // 12 significant digits hold a frequency in MHz to the hertz.
    return QLocale::c().toString(value, 'g', 12) + QLatin1Char(' ') + unit;
}

} // namespace korvan::gui

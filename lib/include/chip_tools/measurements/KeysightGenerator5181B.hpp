#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>
#include <chip_tools/measurements/ShortestDecimal.hpp>

#include <cmath>
#include <map>
#include <string>

namespace chip_tools::measurements {

// The N5181B's output levels.
inline constexpr double N5181B_MIN_LEVEL_DBM = -144.0;
inline constexpr double N5181B_MAX_LEVEL_DBM = 30.0;

// An RF signal generator of the N5181B kind, driven by SCPI commands over the link class Link
// (a ScpiLink). It asks nothing of the generator unless the link checks its errors.
template <class Link> class KeysightGenerator5181B : public Link {
public:
    enum FreqUnit { Hz = 0, KHz = 1, MHz = 2, GHz = 3 };
    enum LevelUnit { mV = 0, dBm = 1 };

    explicit KeysightGenerator5181B(const std::string& name)
        : Link(name, "generator"), freq_unit_to_char_{{Hz, "Hz"},
                                                      {KHz, "KHz"},
                                                      {MHz, "MHz"},
                                                      {GHz, "GHz"}},
          level_unit_to_char_{{mV, "mV"}, {dBm, "dBm"}}
    {
    }

    ~KeysightGenerator5181B() override = default;

    errcode::errcode_t power(bool state)
    {
        return this->command(std::string(":OUTP ") + (state ? "ON" : "OFF"));
    }

    // The value goes out with every digit it has; one that is not finite, a negative
    // frequency, or a level in dBm beyond the generator's, is refused with
    // incorrect_data_value and nothing is sent.
    errcode::errcode_t set_frequency(double value, FreqUnit unit)
    {
        return set(":FREQ ", value, freq_unit_to_char_.at(unit),
                   value < 0 ? "a frequency below zero" : "");
    }

    errcode::errcode_t set_level(double value, LevelUnit unit)
    {
        const bool beyond =
            unit == dBm && !(value >= N5181B_MIN_LEVEL_DBM && value <= N5181B_MAX_LEVEL_DBM);
        return set(":POW:AMPL ", value, level_unit_to_char_.at(unit),
                   beyond ? "beyond the generator's range of " +
                                shortest_decimal(N5181B_MIN_LEVEL_DBM) + " to " +
                                shortest_decimal(N5181B_MAX_LEVEL_DBM) + " dBm"
                          : "");
    }

private:
    // refusal: why value is none to send; empty when it is one.
    errcode::errcode_t set(const std::string& command, double value, const std::string& unit,
                           std::string refusal)
    {
        const std::string text = command + shortest_decimal(value) + " " + unit;
        if (!std::isfinite(value))
            refusal = "not a finite number";
        if (!refusal.empty())
            return this->refuse(text, refusal + "; nothing was sent",
                                errcode::incorrect_data_value);
        return this->command(text);
    }

    std::map<FreqUnit, const char*> freq_unit_to_char_;
    std::map<LevelUnit, const char*> level_unit_to_char_;
};

} // namespace chip_tools::measurements

#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>
#include <chip_tools/measurements/ShortestDecimal.hpp>

#include <cmath>
#include <map>
#include <string>

namespace chip_tools::measurements {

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

    // The value goes out with every digit it has; one that is not finite, or a negative
    // frequency, is refused with incorrect_data_value and nothing is sent.
    errcode::errcode_t set_frequency(double value, FreqUnit unit)
    {
        return set(":FREQ ", value, freq_unit_to_char_.at(unit),
                   std::isfinite(value) && value >= 0);
    }

    errcode::errcode_t set_level(double value, LevelUnit unit)
    {
        return set(":POW:AMPL ", value, level_unit_to_char_.at(unit), std::isfinite(value));
    }

private:
    errcode::errcode_t set(const std::string& command, double value, const std::string& unit,
                           bool valid)
    {
        const std::string text = command + shortest_decimal(value) + " " + unit;
        if (!valid) {
            this->error("refused \"" + text +
                        "\": " + errcode::err_to_str(errcode::incorrect_data_value));
            return errcode::incorrect_data_value;
        }
        return this->command(text);
    }

    std::map<FreqUnit, const char*> freq_unit_to_char_;
    std::map<LevelUnit, const char*> level_unit_to_char_;
};

} // namespace chip_tools::measurements

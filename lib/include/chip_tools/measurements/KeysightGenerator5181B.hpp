#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>

#include <locale>
#include <map>
#include <sstream>
#include <string>

namespace chip_tools::measurements {

// An RF signal generator of the N5181B kind, driven by SCPI commands over the link class Link
// (a TCP instrument). It only sends: it never reads a reply.
template <class Link> class KeysightGenerator5181B : public Link {
public:
    enum FreqUnit { Hz = 0, KHz = 1, MHz = 2, GHz = 3 };
    enum LevelUnit { mV = 0, dBm = 1 };

    explicit KeysightGenerator5181B(const std::string& name)
        : Link(name), freq_unit_to_char_{{Hz, "Hz"}, {KHz, "KHz"}, {MHz, "MHz"}, {GHz, "GHz"}},
          level_unit_to_char_{{mV, "mV"}, {dBm, "dBm"}}
    {
    }

    ~KeysightGenerator5181B() override = default;

    errcode::errcode_t power(bool state)
    {
        return this->write_data(std::string(":OUTP ") + (state ? "ON" : "OFF") + "\n", nullptr);
    }

    errcode::errcode_t set_frequency(double value, FreqUnit unit)
    {
        return this->write_data(":FREQ " + number(value) + " " + freq_unit_to_char_.at(unit) + "\n",
                                nullptr);
    }

    errcode::errcode_t set_level(double value, LevelUnit unit)
    {
        return this->write_data(
            ":POW:AMPL " + number(value) + " " + level_unit_to_char_.at(unit) + "\n", nullptr);
    }

private:
    // A stream's default double: six significant digits, exponent form for large and small
    // values, and always '.' whatever the process's locale.
    static std::string number(double value)
    {
        std::ostringstream text;
        text.imbue(std::locale::classic());
        text << value;
        return text.str();
    }

    std::map<FreqUnit, const char*> freq_unit_to_char_;
    std::map<LevelUnit, const char*> level_unit_to_char_;
};

} // namespace chip_tools::measurements

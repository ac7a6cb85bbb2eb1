#pragma once

#include <chip_tools/scpi/CommandTree.hpp>

#include <cstddef>
#include <mutex>
#include <string>

namespace korvan::sim {

// The meter's front panel as a program reaches it: a message of up to 12 characters
// (DISPlay:TEXT:DATA, a quoted string, answered quoted) shown while DISPlay:TEXT:STATe is on,
// and the beeper (SYSTem:BEEPer <frequency>, <seconds>), which sounds nowhere.
class MultimeterDisplay {
public:
    static constexpr std::size_t MESSAGE_CHARACTERS = 12;
    static constexpr double MIN_BEEP_HZ = 65.0;
    static constexpr double MAX_BEEP_HZ = 2e6;
    static constexpr double MAX_BEEP_S = 7.9;

    void add_commands(chip_tools::scpi::CommandTree& tree);
    // What *RST leaves: no message shown, an empty one kept.
    void reset();

private:
    struct Settings {
        bool text_shown = false;
        std::string text;
    };

    std::mutex mutex_;
    Settings settings_;
};

} // namespace korvan::sim

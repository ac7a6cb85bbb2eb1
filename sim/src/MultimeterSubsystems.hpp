#pragma once

#include "MultimeterDisplay.hpp"
#include "MultimeterTrace.hpp"

#include <chip_tools/scpi/CommandTree.hpp>
#include <chip_tools/scpi/CommonCommands.hpp>

#include <functional>
#include <string>

namespace korvan::sim {

// What the meter speaks beyond its measurements, as a 2700-family meter's driver uses it: the
// reading buffer, the display and beeper, the empty card slots and STATus:QUEue:CLEar (the
// client's error queue emptied), each reset with the instrument; and the meter's measurement
// status register, which the common commands add.
class MultimeterSubsystems {
public:
    // read: a new reading, as READ? answers it.
    explicit MultimeterSubsystems(std::function<std::string()> read);

    void add_commands(chip_tools::scpi::CommandTree& tree);
    void reset();
    // STATus:MEASurement, summed into the status byte's bit 0.
    chip_tools::scpi::InstrumentRegister measurement_register() const;

private:
    MultimeterTrace trace_;
    MultimeterDisplay display_;
};

} // namespace korvan::sim

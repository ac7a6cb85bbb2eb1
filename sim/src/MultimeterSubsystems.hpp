#pragma once

#include "MultimeterDisplay.hpp"
#include "MultimeterTrace.hpp"

#include <chip_tools/scpi/CommandTree.hpp>

#include <functional>
#include <string>

namespace korvan::sim {

// What the meter speaks beyond its measurements, as a 2700-family meter's driver uses it: the
// reading buffer, the display and beeper, the empty card slots and STATus:QUEue:CLEar (the
// client's error queue emptied), each reset with the instrument.
class MultimeterSubsystems {
public:
    // read: a new reading, as READ? answers it.
    explicit MultimeterSubsystems(std::function<std::string()> read);

    void add_commands(chip_tools::scpi::CommandTree& tree);
    void reset();

private:
    MultimeterTrace trace_;
    MultimeterDisplay display_;
};

} // namespace korvan::sim

#pragma once

#include "GeneratorModulation.hpp"
#include "GeneratorSweep.hpp"

#include <chip_tools/scpi/CommandTree.hpp>

namespace korvan::sim {

// What the generator speaks beyond its output, frequency and level: the sweep and the
// modulation settings, each reset with the instrument.
class GeneratorSubsystems {
public:
    explicit GeneratorSubsystems(GeneratorSweep::Follow follow);

    void add_commands(chip_tools::scpi::CommandTree& tree);
    void reset();

private:
    GeneratorSweep sweep_;
    GeneratorModulation modulation_;
};

} // namespace korvan::sim

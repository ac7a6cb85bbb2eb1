#include "GeneratorSubsystems.hpp"

#include <utility>

namespace korvan::sim {

GeneratorSubsystems::GeneratorSubsystems(GeneratorSweep::Follow follow) : sweep_(std::move(follow))
{
}

void GeneratorSubsystems::add_commands(chip_tools::scpi::CommandTree& tree)
{
    sweep_.add_commands(tree);
    modulation_.add_commands(tree);
}

void GeneratorSubsystems::reset()
{
    sweep_.reset();
    modulation_.reset();
}

} // namespace korvan::sim

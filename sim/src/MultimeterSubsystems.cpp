#include "MultimeterSubsystems.hpp"

#include "MultimeterSlots.hpp"

#include <utility>

namespace korvan::sim {

namespace scpi = chip_tools::scpi;

MultimeterSubsystems::MultimeterSubsystems(std::function<std::string()> read)
    : trace_(std::move(read))
{
}

void MultimeterSubsystems::add_commands(scpi::CommandTree& tree)
{
    trace_.add_commands(tree);
    display_.add_commands(tree);
    add_slot_commands(tree);
    tree.add("STATus:QUEue:CLEar", scpi::NO_PARAMETER,
             [](scpi::Call& call) { call.status().errors().clear(); });
}

void MultimeterSubsystems::reset()
{
    trace_.reset();
    display_.reset();
}

} // namespace korvan::sim

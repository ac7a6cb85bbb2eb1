#include "MultimeterSubsystems.hpp"

#include "MultimeterSlots.hpp"

#include <cstdint>
#include <utility>

namespace korvan::sim {

namespace scpi = chip_tools::scpi;

namespace {

constexpr std::uint8_t MEASUREMENT_SUMMARY = 0x01;

} // namespace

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

scpi::InstrumentRegister MultimeterSubsystems::measurement_register() const
{
    return {"MEASurement", MEASUREMENT_SUMMARY, [this] { return trace_.measurement_condition(); }};
}

void MultimeterSubsystems::reset()
{
    trace_.reset();
    display_.reset();
}

} // namespace korvan::sim

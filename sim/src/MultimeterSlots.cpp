#include "MultimeterSlots.hpp"

#include <chip_tools/scpi/Parameters.hpp>
#include <chip_tools/scpi/ProgramMessage.hpp>

#include <string_view>

namespace korvan::sim {

namespace scpi = chip_tools::scpi;

namespace {

constexpr const char* NO_CHANNELS = "(@)";

// A channel list, "(@101, 102:105)", arrives split at its commas. Every channel named is one
// the meter does not have.
void refuse_channels(scpi::Call& call)
{
    const std::string_view first = call.parameters().front();
    const std::string_view last = call.parameters().back();
    if (first.substr(0, 2) != "(@" || last.empty() || last.back() != ')')
        return call.fail(scpi::Error::data_type);
    if (call.parameters().size() > 1 || scpi::trimmed(first.substr(2, first.size() - 3)) != "")
        call.fail(scpi::Error::data_out_of_range, "no switch card in either slot");
}

} // namespace

void add_slot_commands(scpi::CommandTree& tree)
{
    for (const char* closed : {"ROUTe:CLOSe?", "ROUTe:MULTiple:CLOSe?"}) {
        tree.add(closed, scpi::NO_PARAMETER, [](scpi::Call& call) { call.reply(NO_CHANNELS); });
    }
    for (const char* naming : {"ROUTe:CLOSe", "ROUTe:OPEN", "ROUTe:MULTiple:CLOSe",
                               "ROUTe:MULTiple:OPEN", "ROUTe:MULTiple:STATe?"}) {
        tree.add(naming, scpi::ONE_OR_MORE, refuse_channels);
    }
    tree.add("ROUTe:OPEN:ALL", scpi::NO_PARAMETER, [](scpi::Call&) {});
}

} // namespace korvan::sim

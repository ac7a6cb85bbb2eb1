#pragma once

#include <chip_tools/scpi/CommandTree.hpp>

#include <functional>
#include <string>

namespace chip_tools::scpi {

// Adds what every instrument answers to tree: the IEEE 488.2 common commands (*IDN?, *RST,
// *CLS, *OPC, *OPC?, *WAI, *ESR?, *ESE, *ESE?, *SRE, *SRE?, *STB?, *TST?) and the error queue
// (SYSTem:ERRor[:NEXT]?, SYSTem:ERRor:COUNt?, SYSTem:VERSion?). identity is the *IDN? reply
// without its line feed; reset is what *RST does to the instrument's settings (it leaves the
// client's status alone, as the standard has it). Every command completes before the next
// starts, so *OPC? answers 1 at once and *WAI waits for nothing.
void add_common_commands(CommandTree& tree, const std::string& identity,
                         std::function<void()> reset);

} // namespace chip_tools::scpi

#pragma once

#include <chip_tools/scpi/CommandTree.hpp>
#include <chip_tools/scpi/ConditionRegister.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace chip_tools::scpi {

// A status register of the instrument's own beside SCPI's, STATus:<node> with the commands
// theirs have; its enabled events set summary in the status byte, one of
// Status::INSTRUMENT_SUMMARY_BITS. No node: the instrument has none.
struct InstrumentRegister {
    std::string node;
    std::uint8_t summary = 0;
    std::function<ConditionSample()> condition;
};

// An instrument's conditions as they are now, read whenever a client reads its status; an
// empty one is always 0.
struct StatusConditions {
    std::function<std::uint16_t()> operation;
    std::function<std::uint16_t()> questionable;
    InstrumentRegister instrument;
};

// Adds what every instrument answers to tree: the IEEE 488.2 common commands (*IDN?, *RST,
// *CLS, *OPC, *OPC?, *WAI, *ESR?, *ESE, *ESE?, *SRE, *SRE?, *STB?, *TST?, *OPT?), the error
// queue (SYSTem:ERRor[:NEXT]?, SYSTem:ERRor:COUNt?, SYSTem:VERSion?) and SCPI's STATus
// subsystem (STATus:OPERation, STATus:QUEStionable and the instrument's own register, each
// [:EVENt]?, :CONDition?, :ENABle and :ENABle?; STATus:PRESet; STATus:QUEue[:NEXT]?, the error
// queue again). identity is the *IDN? reply without its line feed; reset is what *RST does to
// the instrument's settings (it leaves the client's status alone, as the standard has it).
// Every command completes before the next starts, so *OPC? answers 1 at once and *WAI waits
// for nothing. options is the *OPT? reply: "0" for an instrument without any. A summary bit
// that is not the instrument's to take is a fault of the program: std::invalid_argument.
void add_common_commands(CommandTree& tree, const std::string& identity,
                         std::function<void()> reset, StatusConditions conditions = {},
                         const std::string& options = "0");

} // namespace chip_tools::scpi

#include <chip_tools/scpi/CommonCommands.hpp>
#include <chip_tools/scpi/Parameters.hpp>

#include <cmath>
#include <cstdint>
#include <utility>

namespace chip_tools::scpi {

namespace {

// The SCPI version this parser follows.
constexpr const char* SCPI_VERSION = "1999.0";
constexpr double REGISTER_MAX = 255.0;

// A register mask: a number, rounded as 488.2 rounds decimal data, from 0 to 255.
void set_mask(Call& call, void (Status::*setter)(std::uint8_t))
{
    double value = 0.0;
    if (const Error problem = parse_number(call.parameter(0), value); problem != Error::none)
        return call.fail(problem);
    const double rounded = std::round(value);
    if (rounded < 0.0 || rounded > REGISTER_MAX)
        return call.fail(Error::data_out_of_range);
    (call.status().*setter)(static_cast<std::uint8_t>(rounded));
}

std::string number(unsigned value) { return std::to_string(value); }

} // namespace

void add_common_commands(CommandTree& tree, const std::string& identity,
                         std::function<void()> reset)
{
    tree.add("*IDN?", NO_PARAMETER, [identity](Call& call) { call.reply(identity); });
    tree.add("*RST", NO_PARAMETER, [reset = std::move(reset)](Call&) { reset(); });
    tree.add("*CLS", NO_PARAMETER, [](Call& call) { call.status().clear(); });
    tree.add("*OPC", NO_PARAMETER,
             [](Call& call) { call.status().set_event(Status::OPERATION_COMPLETE); });
    tree.add("*OPC?", NO_PARAMETER, [](Call& call) { call.reply("1"); });
    tree.add("*WAI", NO_PARAMETER, [](Call&) {});
    tree.add("*ESR?", NO_PARAMETER,
             [](Call& call) { call.reply(number(call.status().take_event_status())); });
    tree.add("*ESE", ONE_PARAMETER, [](Call& call) { set_mask(call, &Status::set_event_enable); });
    tree.add("*ESE?", NO_PARAMETER,
             [](Call& call) { call.reply(number(call.status().event_enable())); });
    tree.add("*SRE", ONE_PARAMETER,
             [](Call& call) { set_mask(call, &Status::set_service_request_enable); });
    tree.add("*SRE?", NO_PARAMETER,
             [](Call& call) { call.reply(number(call.status().service_request_enable())); });
    tree.add("*STB?", NO_PARAMETER,
             [](Call& call) { call.reply(number(call.status().status_byte())); });
    // The self-test finds nothing wrong: there is no hardware to fail.
    tree.add("*TST?", NO_PARAMETER, [](Call& call) { call.reply("0"); });
    tree.add("SYSTem:ERRor[:NEXT]?", NO_PARAMETER,
             [](Call& call) { call.reply(call.status().errors().next()); });
    tree.add("SYSTem:ERRor:COUNt?", NO_PARAMETER, [](Call& call) {
        call.reply(number(static_cast<unsigned>(call.status().errors().count())));
    });
    tree.add("SYSTem:VERSion?", NO_PARAMETER, [](Call& call) { call.reply(SCPI_VERSION); });
}

} // namespace chip_tools::scpi

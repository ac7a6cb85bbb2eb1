#include <chip_tools/scpi/CommonCommands.hpp>
#include <chip_tools/scpi/Parameters.hpp>

#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>

namespace chip_tools::scpi {

namespace {

// The SCPI version this parser follows.
constexpr const char* SCPI_VERSION = "1999.0";
constexpr unsigned REGISTER_MAX = 255;

// A register mask: a number, rounded as 488.2 rounds decimal data, from 0 to highest; nothing,
// with call failed, when it is not.
std::optional<unsigned> mask(Call& call, unsigned highest)
{
    double value = 0.0;
    if (call.fail_if(parse_number(call.parameter(0), value)))
        return std::nullopt;
    const double rounded = std::round(value);
    if (rounded < 0.0 || rounded > highest) {
        call.fail(Error::data_out_of_range);
        return std::nullopt;
    }
    return static_cast<unsigned>(rounded);
}

void set_mask(Call& call, void (Status::*setter)(std::uint8_t))
{
    if (const auto bits = mask(call, REGISTER_MAX))
        (call.status().*setter)(static_cast<std::uint8_t>(*bits));
}

ConditionSample bits_of(const std::function<std::uint16_t()>& condition)
{
    ConditionSample sample;
    if (condition)
        sample.bits = condition();
    return sample;
}

// The client's status with the instrument's conditions as they are now.
Status& sampled(Call& call, const StatusConditions& conditions)
{
    Status& status = call.status();
    status.update_condition(StatusGroup::operation, bits_of(conditions.operation));
    status.update_condition(StatusGroup::questionable, bits_of(conditions.questionable));
    const InstrumentRegister& instrument = conditions.instrument;
    if (instrument.condition) {
        status.set_instrument_summary(instrument.summary);
        status.update_condition(StatusGroup::instrument, instrument.condition());
    }
    return status;
}

void add_status_group(CommandTree& tree, const std::string& node, StatusGroup group,
                      const StatusConditions& conditions)
{
    tree.add("STATus:" + node + "[:EVENt]?", NO_PARAMETER, [group, conditions](Call& call) {
        call.reply(std::to_string(sampled(call, conditions).take_group_event(group)));
    });
    tree.add("STATus:" + node + ":CONDition?", NO_PARAMETER, [group, conditions](Call& call) {
        call.reply(std::to_string(sampled(call, conditions).condition(group)));
    });
    tree.add("STATus:" + node + ":ENABle", ONE_PARAMETER, [group](Call& call) {
        if (const auto bits = mask(call, GROUP_BITS))
            call.status().set_group_enable(group, static_cast<std::uint16_t>(*bits));
    });
    tree.add("STATus:" + node + ":ENABle?", NO_PARAMETER, [group](Call& call) {
        call.reply(std::to_string(call.status().group_enable(group)));
    });
}

std::string number(unsigned value) { return std::to_string(value); }

} // namespace

void add_common_commands(CommandTree& tree, const std::string& identity,
                         std::function<void()> reset, StatusConditions conditions,
                         const std::string& options)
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
    tree.add("*STB?", NO_PARAMETER, [conditions](Call& call) {
        call.reply(number(sampled(call, conditions).status_byte()));
    });
    // The self-test finds nothing wrong: there is no hardware to fail.
    tree.add("*TST?", NO_PARAMETER, [](Call& call) { call.reply("0"); });
    tree.add("*OPT?", NO_PARAMETER, [options](Call& call) { call.reply(options); });
    const auto next_error = [](Call& call) { call.reply(call.status().errors().next()); };
    tree.add("SYSTem:ERRor[:NEXT]?", NO_PARAMETER, next_error);
    tree.add("SYSTem:ERRor:COUNt?", NO_PARAMETER, [](Call& call) {
        call.reply(number(static_cast<unsigned>(call.status().errors().count())));
    });
    tree.add("SYSTem:VERSion?", NO_PARAMETER, [](Call& call) { call.reply(SCPI_VERSION); });
    add_status_group(tree, "OPERation", StatusGroup::operation, conditions);
    add_status_group(tree, "QUEStionable", StatusGroup::questionable, conditions);
    if (const InstrumentRegister& instrument = conditions.instrument; !instrument.node.empty()) {
        const std::uint8_t summary = instrument.summary;
        const bool one_bit = summary != 0 && (summary & (summary - 1)) == 0;
        if (!one_bit || (summary & ~Status::INSTRUMENT_SUMMARY_BITS) != 0 || !instrument.condition)
            throw std::invalid_argument("no status byte bit for STATus:" + instrument.node);
        add_status_group(tree, instrument.node, StatusGroup::instrument, conditions);
    }
    tree.add("STATus:PRESet", NO_PARAMETER, [](Call& call) { call.status().preset(); });
    // Where a driver written for other instruments reads the error queue.
    tree.add("STATus:QUEue[:NEXT]?", NO_PARAMETER, next_error);
}

} // namespace chip_tools::scpi

#include <korvan/sim/SimulatedChip.hpp>

#include "LoopLock.hpp"

namespace korvan::sim {

using chip_tools::errcode::errcode_t;
namespace errcode = chip_tools::errcode;

namespace {

using Registers = std::array<std::uint32_t, SimulatedChip::REGISTER_SLOTS>;

constexpr std::uint32_t COMMAND_MASK = 0xF;
constexpr unsigned MAX_COMMAND = 15;
// Command codes that select no register: they shift the word through and store nothing.
constexpr unsigned NO_REGISTER_13 = 13;
constexpr unsigned NO_REGISTER_15 = 15;

// OSEL 6 ties OUT to logic 0; every other selection shows the lock detector.
constexpr std::uint32_t OSEL_ZERO = 6;

bool is_register(unsigned command)
{
    return command <= MAX_COMMAND && command != SimulatedChip::SHIFT_COMMAND &&
           command != NO_REGISTER_13 && command != NO_REGISTER_15;
}

std::optional<SimulatedChip::Field> field_of(const chip::Register& reg, const char* name)
{
    const auto span = reg.field(name);
    if (!span)
        return std::nullopt;
    return SimulatedChip::Field{reg.command(), *span};
}

std::optional<SimulatedChip::LoopFields> loop_fields(const chip::Chip& map)
{
    const auto r = field_of(map.ref, "R");
    const auto n_int = field_of(map.cint, "INT");
    const auto frac = field_of(map.frac, "FRAC");
    const auto mod = field_of(map.cmod, "MOD");
    const auto pre = field_of(map.ctr1, "PRE");
    const auto osel = field_of(map.ctr1, "OSEL");
    if (!r || !n_int || !frac || !mod || !pre || !osel)
        return std::nullopt;
    return SimulatedChip::LoopFields{*r, *n_int, *frac, *mod, *pre, *osel};
}

std::uint32_t value_of(const SimulatedChip::Field& field, const Registers& registers)
{
    return field.span.value_in(registers[field.command]);
}

LoopSetting setting_of(const Registers& registers, const SimulatedChip::LoopFields& fields,
                       std::uint64_t reference_microhertz)
{
    return {reference_microhertz,
            value_of(fields.r, registers),
            value_of(fields.n_int, registers),
            value_of(fields.frac, registers),
            value_of(fields.mod, registers),
            value_of(fields.pre, registers)};
}

} // namespace

errcode_t SimulatedChip::configure(const boost::property_tree::ptree& config)
{
    const auto stand = config.get_child_optional("stand");
    if (!stand)
        return errcode::wrong_file_format;
    const auto registers = stand->get_child_optional("Registers");
    if (!registers)
        return errcode::wrong_file_format;
    chip::Chip map;
    chip::PlanLimits limits;
    if (const errcode_t code = map.load(*registers))
        return code;
    if (const errcode_t code = limits.load(*stand))
        return code;
    std::lock_guard<std::mutex> lock(mutex_);
    limits_ = limits;
    fields_ = loop_fields(map);
    return errcode::success;
}

std::uint32_t SimulatedChip::transfer(std::uint32_t word)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const std::uint32_t before = output_;
    const unsigned command = (word >> COMMAND_SHIFT) & COMMAND_MASK;
    const std::uint32_t data = word & DATA_MASK;
    if (command == READ_COMMAND) {
        registers_[READ_COMMAND] = data;
        output_ = registers_[data & COMMAND_MASK];
    } else if (is_register(command)) {
        registers_[command] = data;
        output_ = data;
    }
    return before;
}

std::uint32_t SimulatedChip::register_value(unsigned command) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return is_register(command) ? registers_[command] : 0;
}

void SimulatedChip::set_register_value(unsigned command, std::uint32_t value)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (is_register(command))
        registers_[command] = value & DATA_MASK;
}

void SimulatedChip::set_power_down(bool pin_high)
{
    std::lock_guard<std::mutex> lock(mutex_);
    power_down_ = pin_high;
}

void SimulatedChip::set_direct(bool pin_high)
{
    std::lock_guard<std::mutex> lock(mutex_);
    direct_ = pin_high;
}

bool SimulatedChip::power_down() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return power_down_;
}

bool SimulatedChip::direct() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return direct_;
}

void SimulatedChip::set_reference(std::optional<std::uint64_t> microhertz)
{
    std::lock_guard<std::mutex> lock(mutex_);
    reference_microhertz_ = microhertz;
}

std::optional<std::uint64_t> SimulatedChip::reference_microhertz() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return reference_microhertz_;
}

double SimulatedChip::vco_mhz() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!fields_ || !reference_microhertz_)
        return 0.0;
    return korvan::sim::vco_mhz(setting_of(registers_, *fields_, *reference_microhertz_));
}

bool SimulatedChip::locked() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return locked_locked();
}

bool SimulatedChip::out() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (power_down_ || !fields_)
        return false;
    if (value_of(fields_->osel, registers_) == OSEL_ZERO)
        return false;
    return locked_locked();
}

bool SimulatedChip::locked_locked() const
{
    return fields_ && reference_microhertz_ &&
           loop_locks(limits_, setting_of(registers_, *fields_, *reference_microhertz_));
}

} // namespace korvan::sim

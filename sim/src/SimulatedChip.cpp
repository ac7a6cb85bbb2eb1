#include <korvan/sim/SimulatedChip.hpp>

namespace korvan::sim {

namespace {

constexpr std::uint32_t COMMAND_MASK = 0xF;
constexpr unsigned MAX_COMMAND = 15;
// Command codes that select no register: they shift the word through and store nothing.
constexpr unsigned NO_REGISTER_13 = 13;
constexpr unsigned NO_REGISTER_15 = 15;

constexpr unsigned R_REGISTER = 0;
constexpr unsigned INT_REGISTER = 2;
constexpr unsigned FRAC_REGISTER = 4;
constexpr unsigned MOD_REGISTER = 6;
constexpr unsigned CTR1_REGISTER = 8;
constexpr unsigned OSEL_SHIFT = 9;
constexpr std::uint32_t OSEL_MASK = 0x1F;
// OSEL 6 ties OUT to logic 0; every other selection shows the lock detector.
constexpr std::uint32_t OSEL_ZERO = 6;

bool is_register(unsigned command)
{
    return command <= MAX_COMMAND && command != SimulatedChip::SHIFT_COMMAND &&
           command != NO_REGISTER_13 && command != NO_REGISTER_15;
}

} // namespace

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

void SimulatedChip::set_reference_mhz(double mhz)
{
    std::lock_guard<std::mutex> lock(mutex_);
    reference_mhz_ = mhz;
}

double SimulatedChip::reference_mhz() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return reference_mhz_;
}

double SimulatedChip::vco_mhz() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return vco_mhz_locked();
}

bool SimulatedChip::locked() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return locked_locked();
}

bool SimulatedChip::out() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (power_down_)
        return false;
    const std::uint32_t osel = (registers_[CTR1_REGISTER] >> OSEL_SHIFT) & OSEL_MASK;
    if (osel == OSEL_ZERO)
        return false;
    return locked_locked();
}

double SimulatedChip::vco_mhz_locked() const
{
    const std::uint32_t r = registers_[R_REGISTER];
    const std::uint32_t mod = registers_[MOD_REGISTER];
    if (r == 0)
        return 0.0;
    // MOD 0 is an integer N: the fraction is off, whatever FRAC holds.
    const double fraction = mod == 0 ? 0.0 : static_cast<double>(registers_[FRAC_REGISTER]) / mod;
    return reference_mhz_ / r * (registers_[INT_REGISTER] + fraction);
}

bool SimulatedChip::locked_locked() const
{
    if (registers_[R_REGISTER] == 0 || registers_[INT_REGISTER] == 0)
        return false;
    const double vco = vco_mhz_locked();
    return vco >= VCO_MIN_MHZ && vco <= VCO_MAX_MHZ;
}

} // namespace korvan::sim

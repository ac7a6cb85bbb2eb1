#include <korvan/sim/SimulatedMultimeter.hpp>

#include <iomanip>
#include <locale>
#include <sstream>

namespace korvan::sim {

namespace {

constexpr const char* IDENTITY = "Simulated,Multimeter,0,1.0\n";
constexpr std::minstd_rand::result_type NOISE_SEED = 2701;
constexpr double HZ_PER_MHZ = 1e6;
constexpr int VALUE_DIGITS = 8;
constexpr int SECONDS_DIGITS = 3;

// A reading must tell power-down, running and locked apart whatever the noise.
static_assert(SimulatedMultimeter::POWER_DOWN_AMPS + SimulatedMultimeter::POWER_DOWN_NOISE_AMPS <
              SimulatedMultimeter::RUNNING_AMPS - SimulatedMultimeter::RUNNING_NOISE_AMPS);
static_assert(2 * SimulatedMultimeter::RUNNING_NOISE_AMPS < SimulatedMultimeter::LOCKED_EXTRA_AMPS);

} // namespace

SimulatedMultimeter::SimulatedMultimeter(const SimulatedChip& chip)
    : chip_(chip), started_(std::chrono::steady_clock::now()), noise_source_(NOISE_SEED)
{
    start();
}

SimulatedMultimeter::~SimulatedMultimeter() { stop(); }

int SimulatedMultimeter::resets() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return resets_;
}

std::optional<std::string> SimulatedMultimeter::answer(const std::string& command)
{
    if (command == "*RST") {
        std::lock_guard<std::mutex> lock(mutex_);
        ++resets_;
        return std::nullopt;
    }
    if (command == "*IDN?")
        return std::string(IDENTITY);
    if (command == "MEAS:CURR:DC?")
        return reading(current_amps(), "ADC");
    if (command == "MEAS:VOLT:DC?") {
        std::unique_lock<std::mutex> lock(mutex_);
        const double volts = SUPPLY_VOLTS + noise(VOLTAGE_NOISE_VOLTS);
        lock.unlock();
        return reading(volts, "VDC");
    }
    if (command == "MEAS:FREQ?")
        return reading(chip_.locked() ? chip_.vco_mhz() * HZ_PER_MHZ : 0.0, "HZ");
    reject(command, "unknown command");
    return std::nullopt;
}

double SimulatedMultimeter::current_amps()
{
    const bool power_down = chip_.power_down();
    const bool locked = chip_.locked();
    std::lock_guard<std::mutex> lock(mutex_);
    if (power_down)
        return POWER_DOWN_AMPS + noise(POWER_DOWN_NOISE_AMPS);
    return RUNNING_AMPS + (locked ? LOCKED_EXTRA_AMPS : 0.0) + noise(RUNNING_NOISE_AMPS);
}

double SimulatedMultimeter::noise(double amplitude)
{
    return std::uniform_real_distribution<double>(-amplitude, amplitude)(noise_source_);
}

// "+1.23456789E-03VDC, +11.664SECS, +236RDNG, 000, 0000LIMITS": the classic locale keeps
// the '.' even inside a program that took the user's locale.
std::string SimulatedMultimeter::reading(double value, const char* unit)
{
    std::lock_guard<std::mutex> lock(mutex_);
    ++readings_;
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    std::ostringstream text;
    text.imbue(std::locale::classic());
    text << std::showpos << std::uppercase << std::scientific << std::setprecision(VALUE_DIGITS)
         << value << unit << ", " << std::fixed << std::setprecision(SECONDS_DIGITS) << seconds
         << "SECS, " << readings_ << "RDNG, 000, 0000LIMITS\n";
    return text.str();
}

} // namespace korvan::sim

#include <korvan/sim/SimulatedGenerator.hpp>

#include "ScpiNumber.hpp"

#include <utility>
#include <vector>

namespace korvan::sim {

namespace {

constexpr const char* IDENTITY = "Simulated,RF Generator,0,1.0\n";
constexpr double HZ_PER_MHZ = 1e6;

struct Unit {
    const char* text;
    double scale; // to Hz for frequencies; levels keep their own unit
};

constexpr Unit FREQUENCY_UNITS[] = {{"Hz", 1.0}, {"KHz", 1e3}, {"MHz", 1e6}, {"GHz", 1e9}};
constexpr Unit LEVEL_UNITS[] = {{"mV", 1.0}, {"dBm", 1.0}};

// Words split at single spaces, so that a doubled space shows as an empty word.
std::vector<std::string> words_of(const std::string& command)
{
    std::vector<std::string> words;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = command.find(' ', begin);
        words.push_back(command.substr(begin, end - begin));
        if (end == std::string::npos)
            return words;
        begin = end + 1;
    }
}

// "<number> <unit>" after the command word; the reason when it is not.
template <std::size_t N>
std::optional<std::string> parse_quantity(const std::vector<std::string>& words,
                                          const Unit (&units)[N], double& value, Unit& unit)
{
    if (words.size() != 3)
        return "expects a number and a unit";
    if (!parse_scpi_number(words[1], value))
        return "\"" + words[1] + "\" is not a number";
    for (const Unit& known : units) {
        if (words[2] == known.text) {
            unit = known;
            return std::nullopt;
        }
    }
    return "\"" + words[2] + "\" is not a unit here";
}

} // namespace

SimulatedGenerator::SimulatedGenerator(SimulatedChip& chip) : chip_(chip) { start(); }

SimulatedGenerator::~SimulatedGenerator() { stop(); }

bool SimulatedGenerator::output_on() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return output_on_;
}

double SimulatedGenerator::frequency_hz() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return frequency_hz_;
}

double SimulatedGenerator::level() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return level_;
}

std::string SimulatedGenerator::level_unit() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return level_unit_;
}

std::optional<std::string> SimulatedGenerator::answer(const std::string& command)
{
    if (command == "*IDN?")
        return std::string(IDENTITY);
    const std::vector<std::string> words = words_of(command);
    const std::string& head = words.front();
    double value = 0.0;
    Unit unit{};
    if (head == ":OUTP") {
        if (words.size() != 2 || (words[1] != "ON" && words[1] != "OFF")) {
            reject(command, "expects ON or OFF");
            return std::nullopt;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        output_on_ = words[1] == "ON";
        // Without the generator's output the chip has no reference at all.
        chip_.set_reference_mhz(output_on_ ? frequency_hz_ / HZ_PER_MHZ : 0.0);
    } else if (head == ":FREQ") {
        if (const auto why = parse_quantity(words, FREQUENCY_UNITS, value, unit)) {
            reject(command, *why);
            return std::nullopt;
        }
        if (value <= 0.0) {
            reject(command, "the frequency must be positive");
            return std::nullopt;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        frequency_hz_ = value * unit.scale;
        if (output_on_)
            chip_.set_reference_mhz(frequency_hz_ / HZ_PER_MHZ);
    } else if (head == ":POW:AMPL") {
        if (const auto why = parse_quantity(words, LEVEL_UNITS, value, unit)) {
            reject(command, *why);
            return std::nullopt;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        level_ = value;
        level_unit_ = unit.text;
    } else {
        reject(command, "unknown command");
    }
    return std::nullopt;
}

} // namespace korvan::sim

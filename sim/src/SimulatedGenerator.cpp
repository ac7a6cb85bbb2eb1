#include <korvan/sim/SimulatedGenerator.hpp>

#include "GeneratorSubsystems.hpp"
#include "GeneratorUnits.hpp"

#include <chip_tools/measurements/ShortestDecimal.hpp>
#include <chip_tools/scpi/CommonCommands.hpp>
#include <chip_tools/scpi/Parameters.hpp>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace korvan::sim {

namespace {

namespace scpi = chip_tools::scpi;
using chip_tools::measurements::shortest_decimal;

constexpr const char* IDENTITY = "Simulated,RF Generator,0,1.0";
constexpr const char* DBM = "dBm";
constexpr const char* MILLIVOLTS = "mV";
// dBm of an RMS voltage into the generator's 50 ohm: 20 log10(V) + 10 log10(1 / (50 ohm x 1 mW)).
constexpr double DBM_OF_ONE_VOLT = 13.010299956639812;
constexpr double MILLIVOLTS_PER_VOLT = 1e3;

// What the driver sends, and nothing else in that dialect.
const std::vector<std::string> DRIVER_TEXTS = {
    "*IDN?",       ":OUTP ON",    ":OUTP OFF",      ":FREQ # Hz",      ":FREQ # KHz",
    ":FREQ # MHz", ":FREQ # GHz", ":POW:AMPL # mV", ":POW:AMPL # dBm",
};

constexpr scpi::Suffix TO_MILLIVOLTS[] = {{"V", 1e3}, {"MV", 1.0}, {"UV", 1e-3}};

double dbm_of_millivolts(double millivolts)
{
    return 20.0 * std::log10(millivolts / MILLIVOLTS_PER_VOLT) + DBM_OF_ONE_VOLT;
}

} // namespace

SimulatedGenerator::SimulatedGenerator(SimulatedChip& chip, Dialect dialect,
                                       const ListenAddress& where)
    : ScpiInstrument(dialect, DRIVER_TEXTS), chip_(chip),
      subsystems_(std::make_unique<GeneratorSubsystems>(
          [this](std::optional<std::uint64_t> swept) { follow_sweep(swept); }))
{
    add_commands();
    start(where);
}

SimulatedGenerator::~SimulatedGenerator() { stop(); }

bool SimulatedGenerator::output_on() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return output_on_;
}

std::uint64_t SimulatedGenerator::frequency_microhertz() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return frequency_microhertz_;
}

double SimulatedGenerator::frequency_hz() const
{
    return static_cast<double>(frequency_microhertz()) / SimulatedChip::MICROHERTZ_PER_HZ;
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

void SimulatedGenerator::set_output(bool on)
{
    std::lock_guard<std::mutex> lock(mutex_);
    output_on_ = on;
    feed_chip();
}

void SimulatedGenerator::set_frequency(std::uint64_t microhertz)
{
    std::lock_guard<std::mutex> lock(mutex_);
    frequency_microhertz_ = microhertz;
    if (output_on_)
        feed_chip();
}

void SimulatedGenerator::follow_sweep(std::optional<std::uint64_t> swept_microhertz)
{
    std::lock_guard<std::mutex> lock(mutex_);
    swept_microhertz_ = swept_microhertz;
    if (output_on_)
        feed_chip();
}

void SimulatedGenerator::feed_chip()
{
    chip_.set_reference(output_on_
                            ? std::optional(swept_microhertz_.value_or(frequency_microhertz_))
                            : std::nullopt);
}

void SimulatedGenerator::set_level(double value, const char* unit)
{
    std::lock_guard<std::mutex> lock(mutex_);
    level_ = value;
    level_unit_ = unit;
}

void SimulatedGenerator::reset()
{
    set_output(false);
    set_frequency(RESET_FREQUENCY_HZ * SimulatedChip::MICROHERTZ_PER_HZ);
    set_level(0.0, DBM);
    subsystems_->reset();
}

double SimulatedGenerator::level_dbm() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return level_unit_ == DBM ? level_ : dbm_of_millivolts(level_);
}

void SimulatedGenerator::add_commands()
{
    scpi::CommandTree& tree = command_tree();
    scpi::add_common_commands(tree, IDENTITY, [this] { reset(); });
    tree.add(":OUTPut[:STATe]", scpi::ONE_PARAMETER, [this](scpi::Call& call) {
        bool on = false;
        if (!call.fail_if(scpi::parse_boolean(call.parameter(0), on)))
            set_output(on);
    });
    tree.add(":OUTPut[:STATe]?", scpi::NO_PARAMETER,
             [this](scpi::Call& call) { call.reply(output_on() ? "1" : "0"); });
    tree.add("[:SOURce]:FREQuency[:CW]", scpi::ONE_PARAMETER, [this](scpi::Call& call) {
        std::uint64_t microhertz = 0;
        if (!call.fail_if(parse_settable_frequency(call.parameter(0), microhertz)))
            set_frequency(microhertz);
    });
    tree.add("[:SOURce]:FREQuency[:CW]?", scpi::NO_PARAMETER,
             [this](scpi::Call& call) { call.reply(shortest_decimal(frequency_hz())); });
    const char* const level = "[:SOURce]:POWer[:LEVel][:IMMediate][:AMPLitude]";
    tree.add(level, scpi::ONE_PARAMETER, [this](scpi::Call& call) {
        // A bare number is in dBm, the instrument's unit; a voltage is an RMS one.
        double value = 0.0;
        scpi::Error problem = scpi::parse_number(call.parameter(0), DECIBEL_MILLIWATTS, value);
        const bool volts = problem == scpi::Error::invalid_suffix;
        if (volts)
            problem = scpi::parse_number(call.parameter(0), TO_MILLIVOLTS, value);
        if (call.fail_if(problem))
            return;
        const double dbm = volts ? dbm_of_millivolts(value) : value;
        // NaN, from a voltage at or below zero, is outside as well.
        if (!(dbm >= MIN_LEVEL_DBM && dbm <= MAX_LEVEL_DBM))
            return call.fail(scpi::Error::data_out_of_range);
        set_level(value, volts ? MILLIVOLTS : DBM);
    });
    tree.add(std::string(level) + "?", scpi::NO_PARAMETER,
             [this](scpi::Call& call) { call.reply(shortest_decimal(level_dbm())); });
    subsystems_->add_commands(tree);
}

} // namespace korvan::sim

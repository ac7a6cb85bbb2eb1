#include <korvan/sim/SimulatedMultimeter.hpp>

#include "MultimeterSlots.hpp"
#include "MultimeterSubsystems.hpp"

#include <chip_tools/scpi/CommonCommands.hpp>
#include <chip_tools/scpi/Mnemonic.hpp>

#include <iomanip>
#include <locale>
#include <sstream>
#include <vector>

namespace korvan::sim {

namespace {

namespace scpi = chip_tools::scpi;

constexpr const char* IDENTITY = "Simulated,Multimeter,0,1.0";
constexpr std::minstd_rand::result_type NOISE_SEED = 2701;
constexpr double HZ_PER_MHZ = 1e6;
constexpr int VALUE_DIGITS = 8;
constexpr int SECONDS_DIGITS = 3;

// What the driver sends, and nothing else in that dialect.
const std::vector<std::string> DRIVER_TEXTS = {"*RST", "*IDN?", "MEAS:CURR:DC?", "MEAS:VOLT:DC?",
                                               "MEAS:FREQ?"};

// The fields of a reading, in the order they are sent.
enum Element : unsigned {
    READING = 1,
    TIMESTAMP = 2,
    NUMBER = 4,
    CHANNEL = 8,
    LIMITS = 16,
    UNITS = 32,
    EVERY_ELEMENT = 63,
};

struct ElementName {
    const char* written;
    Element element;
};

constexpr ElementName ELEMENT_NAMES[] = {
    {"READing", READING}, {"TSTamp", TIMESTAMP}, {"RNUMber", NUMBER},
    {"CHANnel", CHANNEL}, {"LIMits", LIMITS},    {"UNITs", UNITS},
};

// A reading must tell power-down, running and locked apart whatever the noise.
static_assert(SimulatedMultimeter::POWER_DOWN_AMPS + SimulatedMultimeter::POWER_DOWN_NOISE_AMPS <
              SimulatedMultimeter::RUNNING_AMPS - SimulatedMultimeter::RUNNING_NOISE_AMPS);
static_assert(2 * SimulatedMultimeter::RUNNING_NOISE_AMPS < SimulatedMultimeter::LOCKED_EXTRA_AMPS);

} // namespace

SimulatedMultimeter::SimulatedMultimeter(const SimulatedChip& chip, Dialect dialect,
                                         const ListenAddress& where)
    : ScpiInstrument(dialect, DRIVER_TEXTS), chip_(chip),
      started_(std::chrono::steady_clock::now()), elements_(EVERY_ELEMENT),
      noise_source_(NOISE_SEED),
      subsystems_(std::make_unique<MultimeterSubsystems>([this] { return read_configured(); }))
{
    add_commands();
    start(where);
}

SimulatedMultimeter::~SimulatedMultimeter() { stop(); }

int SimulatedMultimeter::resets() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return resets_;
}

void SimulatedMultimeter::reset()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ++resets_;
        function_ = Function::voltage;
        elements_ = EVERY_ELEMENT;
    }
    subsystems_->reset();
}

void SimulatedMultimeter::add_measurement(const char* header, Function function)
{
    const std::string name(header);
    command_tree().add("MEASure:" + name + "?", scpi::NO_PARAMETER,
                       [this, function](scpi::Call& call) { call.reply(measure(function)); });
    command_tree().add("CONFigure:" + name, scpi::NO_PARAMETER, [this, function](scpi::Call&) {
        std::lock_guard<std::mutex> lock(mutex_);
        function_ = function;
    });
}

void SimulatedMultimeter::add_commands()
{
    scpi::CommandTree& tree = command_tree();
    scpi::StatusConditions conditions;
    conditions.instrument = subsystems_->measurement_register();
    scpi::add_common_commands(
        tree, IDENTITY, [this] { reset(); }, conditions, EMPTY_SLOTS);
    add_measurement("VOLTage[:DC]", Function::voltage);
    add_measurement("CURRent[:DC]", Function::current);
    add_measurement("FREQuency", Function::frequency);
    tree.add("READ?", scpi::NO_PARAMETER,
             [this](scpi::Call& call) { call.reply(read_configured()); });
    tree.add("FETCh?", scpi::NO_PARAMETER, [this](scpi::Call& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!last_)
            return call.fail(scpi::Error::data_stale);
        call.reply(text_of(*last_));
    });
    tree.add("FORMat:ELEMents", scpi::ONE_OR_MORE, [this](scpi::Call& call) {
        unsigned chosen = 0;
        for (const std::string_view parameter : call.parameters()) {
            unsigned element = 0;
            for (const ElementName& name : ELEMENT_NAMES) {
                if (scpi::Mnemonic(name.written).matches(parameter))
                    element = name.element;
            }
            if (element == 0)
                return call.fail(scpi::Error::illegal_parameter_value);
            chosen |= element;
        }
        // Units alone would be a reading of nothing.
        if (chosen == UNITS)
            return call.fail(scpi::Error::illegal_parameter_value);
        std::lock_guard<std::mutex> lock(mutex_);
        elements_ = chosen;
    });
    tree.add("FORMat:ELEMents?", scpi::NO_PARAMETER, [this](scpi::Call& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::string names;
        for (const ElementName& name : ELEMENT_NAMES) {
            if ((elements_ & name.element) == 0)
                continue;
            if (!names.empty())
                names.push_back(',');
            names += scpi::Mnemonic(name.written).short_form();
        }
        call.reply(names);
    });
    subsystems_->add_commands(tree);
}

std::string SimulatedMultimeter::read_configured()
{
    std::unique_lock<std::mutex> lock(mutex_);
    const Function function = function_;
    lock.unlock();
    return measure(function);
}

std::string SimulatedMultimeter::measure(Function function)
{
    // The chip's locks come before ours, never inside them.
    const bool power_down = chip_.power_down();
    const bool locked = chip_.locked();
    const double vco_hz = chip_.vco_mhz() * HZ_PER_MHZ;
    std::lock_guard<std::mutex> lock(mutex_);
    Reading reading{0.0, "", 0.0, ++readings_};
    switch (function) {
    case Function::voltage:
        reading.value = SUPPLY_VOLTS + noise(VOLTAGE_NOISE_VOLTS);
        reading.unit = "VDC";
        break;
    case Function::current:
        reading.value = power_down ? POWER_DOWN_AMPS + noise(POWER_DOWN_NOISE_AMPS)
                                   : RUNNING_AMPS + (locked ? LOCKED_EXTRA_AMPS : 0.0) +
                                         noise(RUNNING_NOISE_AMPS);
        reading.unit = "ADC";
        break;
    case Function::frequency:
        reading.value = locked ? vco_hz : 0.0;
        reading.unit = "HZ";
        break;
    }
    reading.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started_).count();
    last_ = reading;
    return text_of(reading);
}

double SimulatedMultimeter::noise(double amplitude)
{
    return std::uniform_real_distribution<double>(-amplitude, amplitude)(noise_source_);
}

// "+1.23456789E-03VDC, +11.664SECS, +236RDNG, 000, 0000LIMITS" with every field: the classic
// locale keeps the '.' even inside a program that took the user's locale.
std::string SimulatedMultimeter::text_of(const Reading& reading) const
{
    const bool units = (elements_ & UNITS) != 0;
    std::ostringstream text;
    text.imbue(std::locale::classic());
    const char* separator = "";
    const auto field = [&](Element element) {
        if ((elements_ & element) == 0)
            return false;
        text << separator;
        separator = ", ";
        return true;
    };
    if (field(READING)) {
        text << std::showpos << std::uppercase << std::scientific << std::setprecision(VALUE_DIGITS)
             << reading.value << (units ? reading.unit : "");
    }
    if (field(TIMESTAMP)) {
        text << std::showpos << std::fixed << std::setprecision(SECONDS_DIGITS) << reading.seconds
             << (units ? "SECS" : "");
    }
    if (field(NUMBER))
        text << std::showpos << reading.number << (units ? "RDNG" : "");
    if (field(CHANNEL))
        text << "000";
    if (field(LIMITS))
        text << "0000" << (units ? "LIMITS" : "");
    return text.str();
}

} // namespace korvan::sim

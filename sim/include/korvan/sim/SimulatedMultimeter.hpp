#pragma once

#include <korvan/sim/ScpiInstrument.hpp>
#include <korvan/sim/SimulatedChip.hpp>

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>

namespace korvan::sim {

class MultimeterSubsystems;

// The multimeter on the chip's supply and output: the chip's supply current (milliamps when
// powered up, near zero in power-down), the 3.3 V supply with a little noise, and the chip's
// output frequency when locked (0 otherwise). Readings come in the meter's default format,
// "+1.23456789E-03VDC, +11.664SECS, +236RDNG, 000, 0000LIMITS" and a line feed.
//
// With Dialect::driver_texts it answers "MEAS:CURR:DC?", "MEAS:VOLT:DC?", "MEAS:FREQ?" and
// "*IDN?", and takes "*RST", each run as the SCPI dialect runs it. With Dialect::scpi it takes
// "MEASure:VOLTage[:DC]?", "MEASure:CURRent[:DC]?", "MEASure:FREQuency?", the same after
// CONFigure, "READ?" (a new reading of the function configured or measured last, DC volts at
// first), "FETCh?" (the last reading again), "FORMat:ELEMents" (READing, TSTamp, RNUMber,
// CHANnel, LIMits, UNITs: which fields a reading has; READ alone is the bare number), the common
// commands, and what a 2700-family meter's driver uses beyond them: *OPT? (no cards), the
// reading buffer (TRACe, INITiate, FORMat:DATA), the display's message, the beeper, the channel
// commands as a meter without a switch card answers them, STATus:QUEue:CLEar, and the meter's
// STATus:MEASurement register (buffer full, bit 9), summed in the status byte's bit 0. *RST
// brings back DC volts and every field, an empty buffer and no message.
class SimulatedMultimeter : public ScpiInstrument {
public:
    static constexpr double SUPPLY_VOLTS = 3.3;
    // Readings stay within these bounds of their level, so tests can tell the states apart.
    static constexpr double VOLTAGE_NOISE_VOLTS = 2e-3;
    static constexpr double POWER_DOWN_AMPS = 2e-6;
    static constexpr double POWER_DOWN_NOISE_AMPS = 0.2e-6;
    static constexpr double RUNNING_AMPS = 12e-3;
    // What the locked loop draws on top of RUNNING_AMPS.
    static constexpr double LOCKED_EXTRA_AMPS = 1.5e-3;
    static constexpr double RUNNING_NOISE_AMPS = 0.1e-3;

    explicit SimulatedMultimeter(const SimulatedChip& chip, Dialect dialect = Dialect::driver_texts,
                                 const ListenAddress& where = {});
    ~SimulatedMultimeter() override;

    int resets() const;

private:
    enum class Function { voltage, current, frequency };

    struct Reading {
        double value;
        const char* unit;
        double seconds;
        int number;
    };

    void add_commands();
    void add_measurement(const char* header, Function function);
    void reset();

    // A new reading of the function configured or measured last.
    std::string read_configured();
    // A new reading of function, numbered and kept as the last; its text in the fields chosen.
    std::string measure(Function function);
    // Uniform in [-amplitude, amplitude]; mutex_ held.
    double noise(double amplitude);
    // mutex_ held.
    std::string text_of(const Reading& reading) const;

    const SimulatedChip& chip_;
    const std::chrono::steady_clock::time_point started_;
    mutable std::mutex mutex_;
    int resets_ = 0;
    int readings_ = 0;
    Function function_ = Function::voltage;
    unsigned elements_;
    std::optional<Reading> last_;
    // Seeded the same every time, so a run's readings can be reproduced.
    std::minstd_rand noise_source_;
    std::unique_ptr<MultimeterSubsystems> subsystems_;
};

} // namespace korvan::sim

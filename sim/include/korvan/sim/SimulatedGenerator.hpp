#pragma once

#include <korvan/sim/ScpiInstrument.hpp>
#include <korvan/sim/SimulatedChip.hpp>

#include <cstdint>
#include <mutex>
#include <string>

namespace korvan::sim {

// The RF signal generator that feeds the chip's reference input. It starts with its output
// off, as an instrument does. While the output is on, the chip's reference is the generator's
// frequency; when it goes off, the chip has no reference at all. The frequency is kept exactly as
// its text states it, to the microhertz, the generator's resolution (finer digits round half
// up), and only from 9 kHz to 6 GHz.
//
// With Dialect::driver_texts it accepts ":OUTP ON|OFF", ":FREQ <number> <Hz|KHz|MHz|GHz>",
// ":POW:AMPL <number> <mV|dBm>" and "*IDN?", as the driver writes them, and runs them as the
// SCPI dialect runs its commands, with the same bounds. With Dialect::scpi it
// takes ":OUTPut[:STATe]", "[:SOURce]:FREQuency[:CW]" and
// "[:SOURce]:POWer[:LEVel][:IMMediate][:AMPLitude]" (-110 to +20 dBm, or the same in volts
// into 50 ohm), each with its query, and the common commands; *RST puts the output off at
// 100 MHz and 0 dBm.
class SimulatedGenerator : public ScpiInstrument {
public:
    static constexpr std::uint64_t MIN_FREQUENCY_HZ = 9'000;
    static constexpr std::uint64_t MAX_FREQUENCY_HZ = 6'000'000'000;
    static constexpr double MIN_LEVEL_DBM = -110.0;
    static constexpr double MAX_LEVEL_DBM = 20.0;
    static constexpr std::uint64_t RESET_FREQUENCY_HZ = 100'000'000;

    explicit SimulatedGenerator(SimulatedChip& chip, Dialect dialect = Dialect::driver_texts,
                                const ListenAddress& where = {});
    ~SimulatedGenerator() override;

    bool output_on() const;
    std::uint64_t frequency_microhertz() const;
    // The same, for a reading: not exact.
    double frequency_hz() const;
    // The level as last set, and its unit text ("mV" or "dBm").
    double level() const;
    std::string level_unit() const;

private:
    void add_commands();

    void set_output(bool on);
    void set_frequency(std::uint64_t microhertz);
    void set_level(double value, const char* unit);
    void reset();
    double level_dbm() const;

    SimulatedChip& chip_;
    mutable std::mutex mutex_;
    bool output_on_ = false;
    std::uint64_t frequency_microhertz_ = RESET_FREQUENCY_HZ * SimulatedChip::MICROHERTZ_PER_HZ;
    double level_ = 0.0;
    std::string level_unit_ = "dBm";
};

} // namespace korvan::sim

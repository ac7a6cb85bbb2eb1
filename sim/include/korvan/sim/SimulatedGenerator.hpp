#pragma once

#include <korvan/sim/ScpiInstrument.hpp>
#include <korvan/sim/SimulatedChip.hpp>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace korvan::sim {

class GeneratorSubsystems;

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
// into 50 ohm), each with its query, the common commands, and what an RF generator's driver
// asks beyond them: step sweeps of frequency and level (FREQuency:MODE SWEep, STARt, STOP,
// CENTer, SPAN, SWEep:POINts, SWEep:DWELl, INITiate, TSWeep, SWEep:CONTinuous:STATe,
// LIST:RETRace, POWer:STARt and STOP) and the modulation settings (OUTPut:MODulation, AM,
// PULM, LFOutput), kept and answered. While a frequency sweep runs, the chip's reference is
// the point the sweep is at. *RST puts the output off at 100 MHz and 0 dBm, in CW.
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
    // Where a sweep has the output; none outside one.
    void follow_sweep(std::optional<std::uint64_t> swept_microhertz);
    // The chip's reference as the output has it; mutex_ held.
    void feed_chip();

    SimulatedChip& chip_;
    mutable std::mutex mutex_;
    bool output_on_ = false;
    std::uint64_t frequency_microhertz_ = RESET_FREQUENCY_HZ * SimulatedChip::MICROHERTZ_PER_HZ;
    double level_ = 0.0;
    std::string level_unit_ = "dBm";
    std::optional<std::uint64_t> swept_microhertz_;
    // Last: its sweep thread ends before the state it feeds goes.
    std::unique_ptr<GeneratorSubsystems> subsystems_;
};

} // namespace korvan::sim

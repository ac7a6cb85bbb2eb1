#pragma once

#include <korvan/sim/ScpiInstrument.hpp>
#include <korvan/sim/SimulatedChip.hpp>

#include <mutex>
#include <optional>
#include <string>

namespace korvan::sim {

// The RF signal generator that feeds the chip's reference input. While its output is on, the
// chip's reference is the generator's frequency; when it goes off, the chip loses its
// reference (0 MHz).
//
// With Dialect::driver_texts it accepts ":OUTP ON|OFF", ":FREQ <number> <Hz|KHz|MHz|GHz>",
// ":POW:AMPL <number> <mV|dBm>" and "*IDN?", as the driver writes them. With Dialect::scpi it
// takes ":OUTPut[:STATe]", "[:SOURce]:FREQuency[:CW]" (9 kHz to 6 GHz) and
// "[:SOURce]:POWer[:LEVel][:IMMediate][:AMPLitude]" (-110 to +20 dBm, or the same in volts
// into 50 ohm), each with its query, and the common commands; *RST puts the output off at
// 100 MHz and 0 dBm.
class SimulatedGenerator : public ScpiInstrument {
public:
    static constexpr double MIN_FREQUENCY_HZ = 9e3;
    static constexpr double MAX_FREQUENCY_HZ = 6e9;
    static constexpr double MIN_LEVEL_DBM = -110.0;
    static constexpr double MAX_LEVEL_DBM = 20.0;
    static constexpr double RESET_FREQUENCY_HZ = 100e6;

    explicit SimulatedGenerator(SimulatedChip& chip, Dialect dialect = Dialect::driver_texts,
                                const ListenAddress& where = {});
    ~SimulatedGenerator() override;

    bool output_on() const;
    double frequency_hz() const;
    // The level as last set, and its unit text ("mV" or "dBm").
    double level() const;
    std::string level_unit() const;

private:
    std::optional<std::string> answer_driver_text(const std::string& command) override;
    void add_commands();

    void set_output(bool on);
    void set_frequency_hz(double hz);
    void set_level(double value, const char* unit);
    void reset();
    double level_dbm() const;

    SimulatedChip& chip_;
    mutable std::mutex mutex_;
    bool output_on_ = false;
    double frequency_hz_ = RESET_FREQUENCY_HZ;
    double level_ = 0.0;
    std::string level_unit_ = "dBm";
};

} // namespace korvan::sim

#pragma once

#include <korvan/sim/ScpiServer.hpp>
#include <korvan/sim/SimulatedChip.hpp>

#include <mutex>
#include <optional>
#include <string>

namespace korvan::sim {

// The RF signal generator that feeds the chip's reference input. It accepts ":OUTP ON|OFF",
// ":FREQ <number> <Hz|KHz|MHz|GHz>", ":POW:AMPL <number> <mV|dBm>" and "*IDN?". While its
// output is on, the chip's reference is the generator's frequency; when it goes off, the chip
// loses its reference (0 MHz).
class SimulatedGenerator : public ScpiServer {
public:
    explicit SimulatedGenerator(SimulatedChip& chip);
    ~SimulatedGenerator() override;

    bool output_on() const;
    double frequency_hz() const;
    // The level as last set, and its unit text ("mV" or "dBm").
    double level() const;
    std::string level_unit() const;

private:
    std::optional<std::string> answer(const std::string& command) override;

    SimulatedChip& chip_;
    mutable std::mutex mutex_;
    bool output_on_ = false;
    double frequency_hz_ = 100e6;
    double level_ = 0.0;
    std::string level_unit_ = "dBm";
};

} // namespace korvan::sim

#pragma once

#include <korvan/sim/ScpiServer.hpp>
#include <korvan/sim/SimulatedChip.hpp>

#include <chrono>
#include <mutex>
#include <optional>
#include <random>
#include <string>

namespace korvan::sim {

// The multimeter on the chip's supply and output. It answers "MEAS:CURR:DC?" (the chip's
// supply current: milliamps when powered up, near zero in power-down), "MEAS:VOLT:DC?" (the
// 3.3 V supply with a little noise), "MEAS:FREQ?" (the chip's output frequency when locked,
// 0 otherwise) and "*IDN?", and takes "*RST". Readings come in the meter's default format:
// "+1.23456789E-03VDC, +11.664SECS, +236RDNG, 000, 0000LIMITS" and a line feed.
class SimulatedMultimeter : public ScpiServer {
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

    explicit SimulatedMultimeter(const SimulatedChip& chip);
    ~SimulatedMultimeter() override;

    int resets() const;

private:
    std::optional<std::string> answer(const std::string& command) override;
    double current_amps();
    // Uniform in [-amplitude, amplitude]; mutex_ held.
    double noise(double amplitude);
    std::string reading(double value, const char* unit);

    const SimulatedChip& chip_;
    const std::chrono::steady_clock::time_point started_;
    mutable std::mutex mutex_;
    int resets_ = 0;
    int readings_ = 0;
    // Seeded the same every time, so a run's readings can be reproduced.
    std::minstd_rand noise_source_;
};

} // namespace korvan::sim

#pragma once

#include <chip_tools/scpi/CommandTree.hpp>

#include <mutex>
#include <string>

namespace korvan::sim {

// The generator's modulation settings: the modulation switch of the output, AM, pulse
// modulation and the low-frequency output, kept and answered as a driver sets them. The
// simulated output is a bare carrier whatever they say: the chip's reference is a frequency.
class GeneratorModulation {
public:
    void add_commands(chip_tools::scpi::CommandTree& tree);
    // What *RST leaves: every modulation off, its settings as below.
    void reset();

private:
    struct Settings {
        bool modulation_on = true;
        bool am_on = false;
        double am_depth_percent = 0.1;
        std::string am_source = "INT";
        double am_internal_hz = 400.0;
        std::string am_shape = "SINE";
        bool pulse_on = false;
        std::string pulse_source = "INT";
        std::string pulse_input = "FRUN";
        double pulse_rate_hz = 1e3;
        bool lfo_on = false;
        double lfo_volts_peak = 0.0;
        std::string lfo_source = "INT";
    };

    std::mutex mutex_;
    Settings settings_;
};

} // namespace korvan::sim

#pragma once

#include <chip_tools/scpi/CommandTree.hpp>
#include <chip_tools/scpi/ConditionRegister.hpp>

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace korvan::sim {

// The meter's reading buffer. TRACe:POINts sets its size (a new size empties it), TRACe:FEED
// what feeds it (SENSe, CALCulate or NONE; readings either way), TRACe:FEED:CONTrol NEXT arms
// it; TRACe:DATA? answers the readings stored, each in the fields FORMat:ELEMents had when it
// was taken, separated by commas, and TRACe:CLEar empties it. The trigger model is not
// simulated: INITiate takes one reading, and while the buffer is armed and fed, the readings
// that fill it, after which its control goes back to NEVer. FORMat:DATA takes ASCii, the only
// format the meter sends. While the buffer holds its TRACe:POINts, the meter's measurement
// condition has its buffer full bit.
class MultimeterTrace {
public:
    static constexpr unsigned MIN_POINTS = 2;
    static constexpr unsigned MAX_POINTS = 55000;
    // BFL, of the meter's measurement register.
    static constexpr std::uint16_t BUFFER_FULL = 1U << 9;

    // read: a new reading of the function the meter is set to, as READ? answers it.
    explicit MultimeterTrace(std::function<std::string()> read);

    void add_commands(chip_tools::scpi::CommandTree& tree);
    // What *RST leaves: an empty buffer of 100 points fed by the readings, not armed.
    void reset();
    // The meter's measurement condition, as the STATus commands sample it.
    chip_tools::scpi::ConditionSample measurement_condition() const;

private:
    struct Settings {
        unsigned points = 100;
        std::string feed = "SENS";
        std::string control = "NEV";
        std::string data_format = "ASC";
    };

    void add_buffer_commands(chip_tools::scpi::CommandTree& tree);
    // Readings while the buffer is armed and fed and has room; at least one.
    void take_readings();
    // After each change of the readings stored; mutex_ held.
    void stored_changed();

    const std::function<std::string()> read_;
    std::mutex mutex_;
    Settings settings_;
    std::vector<std::string> readings_;
    chip_tools::scpi::ConditionRegister measurement_;
};

} // namespace korvan::sim

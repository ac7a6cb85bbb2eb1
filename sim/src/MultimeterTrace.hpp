#pragma once

#include <chip_tools/scpi/CommandTree.hpp>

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
// format the meter sends.
class MultimeterTrace {
public:
    static constexpr double MIN_POINTS = 2;
    static constexpr double MAX_POINTS = 55000;

    // read: a new reading of the function the meter is set to, as READ? answers it.
    explicit MultimeterTrace(std::function<std::string()> read);

    void add_commands(chip_tools::scpi::CommandTree& tree);
    // What *RST leaves: an empty buffer of 100 points fed by the readings, not armed.
    void reset();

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

    const std::function<std::string()> read_;
    std::mutex mutex_;
    Settings settings_;
    std::vector<std::string> readings_;
};

} // namespace korvan::sim

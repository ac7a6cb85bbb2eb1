#pragma once

#include <chip_tools/scpi/CommandTree.hpp>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace korvan::sim {

// The generator's step sweep. In FREQuency:MODE SWEep the output is at one of SWEep:POINts
// frequencies spread evenly from STARt to STOP (either way up), and a sweep steps through them,
// SWEep:DWELl at each: once from the start on INITiate or TSWeep (TSWeep starts over even
// mid-sweep), again and again while SWEep:CONTinuous:STATe is on. A single sweep ends at its
// last point, or back at the start with LIST:RETRace on. Changing the frequencies or the
// points starts the sweep over from the first point. The level's start and stop are kept and
// answered: the chip sees only frequencies. Only step sweeps in AUTO mode: the generator
// steps on its own.
class GeneratorSweep {
public:
    // Told, with the sweep's lock held, of every move of the output: the frequency it is at
    // while in sweep mode, none when it goes back to CW.
    using Follow = std::function<void(std::optional<std::uint64_t> microhertz)>;

    static constexpr double MIN_DWELL_S = 1e-3;
    static constexpr double MAX_DWELL_S = 60.0;
    static constexpr unsigned MIN_POINTS = 2;
    static constexpr unsigned MAX_POINTS = 65535;

    explicit GeneratorSweep(Follow follow);
    ~GeneratorSweep();
    GeneratorSweep(const GeneratorSweep&) = delete;
    GeneratorSweep& operator=(const GeneratorSweep&) = delete;

    void add_commands(chip_tools::scpi::CommandTree& tree);
    // What *RST leaves: CW, no sweep running, every setting as below.
    void reset();

private:
    struct Settings {
        std::string mode = "CW";
        std::uint64_t start_microhertz;
        std::uint64_t stop_microhertz;
        unsigned points = 101;
        double dwell_s = 2e-3;
        bool continuous = false;
        bool retrace = true;
        std::string generation = "STEP";
        std::string sweep_mode = "AUTO";
        double start_dbm = 0.0;
        double stop_dbm = 0.0;

        Settings();
    };

    void add_frequency_commands(chip_tools::scpi::CommandTree& tree);
    void add_trigger_commands(chip_tools::scpi::CommandTree& tree);

    // The rest with mutex_ held.
    bool sweep_mode() const;
    std::uint64_t point_microhertz(unsigned index) const;
    // From the first point, running or not as running says.
    void start_over(bool running);
    // Tells the output where it is and the stepping thread that its dwell starts anew.
    void moved();
    void step();
    void run();

    const Follow follow_;
    std::mutex mutex_;
    std::condition_variable changed_;
    Settings settings_;
    bool running_ = false;
    unsigned index_ = 0;
    // Counts the changes, so the stepping thread sees one that came during its dwell.
    std::uint64_t generation_ = 0;
    bool quit_ = false;
    std::thread stepper_;
};

} // namespace korvan::sim

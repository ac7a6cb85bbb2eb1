#pragma once

#include <korvan/ExactHz.hpp>
#include <korvan/FrequencyPlanner.hpp>

#include <chip_tools/scpi/CommandTree.hpp>
#include <chip_tools/scpi/Status.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace korvan {
class Stand;
}

namespace korvan::serve {

// The evaluation board as an SCPI instrument: the chip's frequency plan, its registers, its
// pins and the bench's instruments, each command a call of the bench's library. Commands of
// any number of clients may run at once: a frequency's nine words go out as one plan of the
// bench, so nobody's write lands between them, and the settings here are guarded.
//
// The plan's inputs (Fref, R, the prescaler, the channel step) are settings of this
// instrument, used by the next FREQuency (the plan programmed before keeps its own); the five
// control words it writes with a plan are the ones it last wrote (REGister sets them too), starting
// from the defaults *RST restores.
class BoardInstrument {
public:
    // The settings *RST restores.
    // R is the smallest with which "best" plans every Fvco of the VCO's range from this
    // reference (4 with the shipped limits), or 1 when none does.
    static constexpr std::uint64_t DEFAULT_FREF_HZ = 100'000'000;
    // OSEL's value that puts the lock detector on OUT.
    static constexpr std::uint32_t OSEL_LOCK = 3;
    // SCPI's FREQuency bit of the QUEStionable condition: the plan programmed last misses the
    // frequency asked (FREQuency:ERRor? is not 0).
    static constexpr std::uint16_t QUESTIONABLE_FREQUENCY = 1 << 5;

    // board_id names the board in *IDN?: a port path, a serial, or "simulated". The bench is
    // connected: *IDN? names the firmware the board gave.
    BoardInstrument(korvan::Stand& stand, const std::string& board_id);

    // Runs one line of one client: the replies of its queries with their line feed, or
    // nothing; errors go into status.
    std::string execute(std::string_view line, chip_tools::scpi::Status& status) const;
    // The commands execute() runs, for a server that runs them one at a time.
    const chip_tools::scpi::CommandTree& commands() const;
    // Forgets the plan and restores the settings and control words above.
    void reset();

private:
    // A plan as it went to the chip: what PLAN? and FREQuency? tell, whatever the settings
    // for the next one become.
    struct ProgrammedPlan {
        Plan plan; // its own prescaler, Fvco and error
        std::uint32_t r = 1;
    };
    struct Settings {
        ExactHz fref{DEFAULT_FREF_HZ, 1};
        std::uint32_t r = 1;
        int pre = 0;
        ExactHz step; // 0: the best plan the MOD field allows
        // The five control words, by register command.
        std::uint32_t ctr1 = 0, ctr2 = 0, ctr3 = 0, prw = 0, pra = 0;
        std::optional<ProgrammedPlan> programmed; // the one programmed last
    };

    void add_plan_commands();
    void add_register_commands();
    void add_pin_commands();
    void add_instrument_commands();

    // Plans hz with the current settings and writes it; fails call when it cannot.
    void program(chip_tools::scpi::Call& call, const ExactHz& fvco);
    std::uint32_t* control_word(unsigned char command);
    // Over the prescalers PRESCaler? can name.
    FrequencyPlanner planner() const;
    std::uint16_t questionable_condition() const;

    korvan::Stand& stand_;
    chip_tools::scpi::CommandTree tree_;
    mutable std::mutex mutex_;
    Settings settings_;
};

} // namespace korvan::serve

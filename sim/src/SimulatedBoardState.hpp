#pragma once

#include "BoardFirmware.hpp"
#include "BusPresence.hpp"
#include "FaultSchedule.hpp"
#include "Fx2Loader.hpp"
#include "HandleTable.hpp"

#include <korvan/sim/SimulatedBoard.hpp>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace korvan::sim {

// Everything the simulated board holds, guarded by one mutex that every public call takes.
struct SimulatedBoard::State {
    using Admission = HandleTable::Admission;
    using Clock = BusPresence::Clock;

    mutable std::mutex mutex_;
    SimulatedChip chip_;
    std::vector<std::string> violations_;
    std::vector<std::string> journal_;
    // Off for long runs (the program, benchmarks): the journal would grow without bound.
    bool journal_enabled_ = true;
    HandleTable handles_{violations_};
    BusPresence bus_;
    Fx2Loader loader_{violations_};
    BoardFirmware firmware_{chip_, violations_};
    FaultSchedule faults_;
    // The 8051 has been handed board firmware; it answers once the bus has it back.
    bool firmware_started_ = false;
    std::string port_path_ = "1-1";
    std::string serial_;
    // The device number set, and the enumeration it was set in.
    std::uint8_t address_ = 2;
    std::uint64_t address_generation_ = 0;

    bool firmware_running(Clock::time_point now) const;
    // Unplugged, or gone for good: the RAM and the firmware are lost.
    void unplug();
    Admission admit(fx2::UsbHandle* handle, const std::string& call);
    // The device number of the present enumeration.
    std::uint8_t address() const;
    // An open the board answers when found: a handle unless a fault refuses it, the line in
    // the journal either way.
    int open(bool found, std::string line, fx2::UsbHandle*& handle);
    // A standard GET_DESCRIPTOR of a string, which the FX2 answers whatever runs on it: the
    // descriptor, cut to length, into data.
    int string_descriptor(std::uint8_t index, unsigned char* data, std::uint16_t length);
    // The result of a call hit by fault; error_code is what an error looks like for it.
    int fail(UsbFault fault, int error_code);
    // The setup requests share one shape: a live handle, a fault step, the one valid number.
    // On success the admission carries the handle.
    Admission setup_request(fx2::UsbHandle* handle, const std::string& line,
                            std::optional<UsbStep> step, bool valid);
};

} // namespace korvan::sim

#pragma once

#include <korvan/sim/SimulatedBoard.hpp>

#include <optional>
#include <vector>

namespace korvan::sim {

// The faults a test has queued, each waiting for its call of one step.
class FaultSchedule {
public:
    void add(UsbStep step, UsbFault fault, unsigned skip);
    // Counts one call of step and hands out the fault that hits it, if any. Two injections
    // aimed at the same call fire on consecutive calls, in the order they were made.
    std::optional<UsbFault> take(UsbStep step);

private:
    struct Entry {
        UsbStep step;
        UsbFault fault;
        unsigned calls_to_skip;
    };
    std::vector<Entry> entries_;
};

} // namespace korvan::sim

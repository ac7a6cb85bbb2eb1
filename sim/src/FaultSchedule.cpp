#include "FaultSchedule.hpp"

namespace korvan::sim {

void FaultSchedule::add(UsbStep step, UsbFault fault, unsigned skip)
{
    entries_.push_back({step, fault, skip});
}

std::optional<UsbFault> FaultSchedule::take(UsbStep step)
{
    std::optional<UsbFault> hit;
    for (auto entry = entries_.begin(); entry != entries_.end();) {
        if (entry->step != step) {
            ++entry;
        } else if (entry->calls_to_skip == 0 && !hit) {
            hit = entry->fault;
            entry = entries_.erase(entry);
        } else {
            if (entry->calls_to_skip > 0)
                --entry->calls_to_skip;
            ++entry;
        }
    }
    return hit;
}

} // namespace korvan::sim

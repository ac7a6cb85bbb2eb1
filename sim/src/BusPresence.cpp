#include "BusPresence.hpp"

namespace korvan::sim {

bool BusPresence::on_bus(Clock::time_point now) const
{
    return present_ && (!away_ || departing(now) || (reenumerates_ && now >= back_at_));
}

bool BusPresence::departing(Clock::time_point now) const { return away_ && now < leaving_at_; }

void BusPresence::settle(Clock::time_point now)
{
    // Handles opened before the departure belong to the device that left.
    if (away_ && !departed_ && now >= leaving_at_) {
        ++generation_;
        departed_ = true;
    }
    if (away_ && departed_ && on_bus(now))
        away_ = false;
}

void BusPresence::leave(Clock::time_point now)
{
    away_ = true;
    departed_ = false;
    leaving_at_ = now + departure_;
    back_at_ = leaving_at_ + delay_;
    settle(now);
}

void BusPresence::unplug()
{
    if (!present_)
        return;
    present_ = false;
    away_ = false;
    ++generation_;
}

void BusPresence::plug_in() { present_ = true; }

} // namespace korvan::sim

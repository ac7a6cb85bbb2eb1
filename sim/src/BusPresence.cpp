#include "BusPresence.hpp"

namespace korvan::sim {

bool BusPresence::on_bus(Clock::time_point now) const
{
    return present_ && (!away_ || (reenumerates_ && now >= back_at_));
}

void BusPresence::settle(Clock::time_point now)
{
    if (away_ && on_bus(now))
        away_ = false;
}

void BusPresence::leave(Clock::time_point now)
{
    ++generation_;
    away_ = true;
    back_at_ = now + delay_;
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

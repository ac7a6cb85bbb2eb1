#pragma once

#include <chrono>
#include <cstdint>

namespace korvan::sim {

// Whether the FX2 can be found on the bus: plugged in, and not away re-enumerating. Every
// departure starts a new generation, so handles opened before it can be told apart. The return
// is judged from the clock when someone looks, so no thread has to bring the board back.
class BusPresence {
public:
    using Clock = std::chrono::steady_clock;

    bool on_bus(Clock::time_point now) const;
    std::uint64_t generation() const { return generation_; }
    bool present() const { return present_; }

    // Records a return that has come due, so that later set-up cannot undo it.
    void settle(Clock::time_point now);
    // New code on the 8051 disconnects after the departure delay (at once by default) and
    // enumerates again after the re-enumeration delay.
    void leave(Clock::time_point now);
    // Whether the FX2 is still on the bus as the device it was, about to leave.
    bool departing(Clock::time_point now) const;
    void unplug();
    void plug_in();

    void set_renumeration_delay(std::chrono::milliseconds delay) { delay_ = delay; }
    void set_reenumerates(bool reenumerates) { reenumerates_ = reenumerates; }
    void set_departure_delay(std::chrono::milliseconds delay) { departure_ = delay; }

private:
    // How long an FX2 stays off the bus after its 8051 starts new code.
    static constexpr std::chrono::milliseconds DEFAULT_RENUMERATION_DELAY{3000};

    bool present_ = true;
    std::uint64_t generation_ = 0;
    bool away_ = false;
    bool departed_ = false;
    Clock::time_point leaving_at_;
    Clock::time_point back_at_;
    std::chrono::milliseconds departure_{0};
    std::chrono::milliseconds delay_ = DEFAULT_RENUMERATION_DELAY;
    bool reenumerates_ = true;
};

} // namespace korvan::sim

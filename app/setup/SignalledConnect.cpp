#include "setup/SignalledConnect.hpp"

#include <chip_tools/basic/Cancellation.hpp>
#include <korvan/Stand.hpp>

#include <thread>

namespace korvan::controller {

SignalledConnect connect_until_stopped(korvan::Stand& stand, Wakeups& wakeups)
{
    chip_tools::Cancellation cancel;
    SignalledConnect outcome;
    std::thread connecting([&] {
        outcome.code = stand.connect(cancel);
        wakeups.step_ended();
    });
    outcome.signal = wakeups.wait();
    if (outcome.signal != 0)
        cancel.cancel();
    connecting.join();
    if (outcome.signal == 0)
        outcome.signal = wakeups.signal_pending();
    if (!outcome.connected()) {
        outcome.problem = stand.connect_problem();
        stand.disconnect();
    }
    return outcome;
}

} // namespace korvan::controller

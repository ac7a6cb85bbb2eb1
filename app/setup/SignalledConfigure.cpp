#include "setup/SignalledConfigure.hpp"

#include "setup/ExitStatus.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace korvan::controller {

chip_tools::errcode::errcode_t configure_until_stopped(korvan::Stand& stand,
                                                       const BenchConfiguration& configuration,
                                                       Wakeups& wakeups,
                                                       const std::function<void(int)>& stopped)
{
    chip_tools::errcode::errcode_t code = chip_tools::errcode::success;
    std::thread configuring([&] {
        code = configuration(stand);
        wakeups.step_ended();
    });
    if (const int signal = wakeups.wait(); signal != 0) {
        // The process ends here, so this frame outlives the thread left behind.
        configuring.detach();
        if (stopped)
            stopped(signal);
        std::fflush(nullptr);
        std::_Exit(exit_status::SIGNALLED + signal);
    }
    configuring.join();
    return code;
}

} // namespace korvan::controller

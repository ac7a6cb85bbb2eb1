#pragma once

#include "setup/BenchConfigurations.hpp"
#include "setup/Wakeups.hpp"

#include <chip_tools/basic/ErrorCodes.hpp>

#include <functional>

namespace korvan {
class Stand;
}

namespace korvan::controller {

// Configures the bench on a thread of its own while this one waits for a stop signal, and
// returns the configuration's result. A read cannot be given up, and one can hang for good (a
// file on a server gone away), so a stop before the configuration has ended leaves it running
// and ends the process at once with 128 + the signal's number, after stopped(signal), if
// given: the bench is still in use, so no destructor runs, and nothing of it is open yet. A stop
// that comes once the configuration has ended is left for the next wait.
chip_tools::errcode::errcode_t configure_until_stopped(korvan::Stand& stand,
                                                       const BenchConfiguration& configuration,
                                                       Wakeups& wakeups,
                                                       const std::function<void(int)>& stopped);

} // namespace korvan::controller

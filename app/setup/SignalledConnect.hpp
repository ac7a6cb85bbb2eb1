#pragma once

#include "setup/Wakeups.hpp"

#include <chip_tools/basic/ErrorCodes.hpp>

#include <string>

namespace korvan {
class Stand;
}

namespace korvan::controller {

// How a connect made while waiting for a stop signal ended.
struct SignalledConnect {
    chip_tools::errcode::errcode_t code = chip_tools::errcode::success;
    // The stop signal that came during the connect or as it ended; 0 for none.
    int signal = 0;
    // Why the connect failed, as connect_problem() tells it.
    std::string problem;

    bool connected() const { return code == chip_tools::errcode::success && signal == 0; }
};

// Connects the bench on a thread of its own while this one waits for a stop signal, which
// gives the connect up at once. Unless it connected with no signal, the bench is disconnected
// again.
SignalledConnect connect_until_stopped(korvan::Stand& stand, Wakeups& wakeups);

} // namespace korvan::controller

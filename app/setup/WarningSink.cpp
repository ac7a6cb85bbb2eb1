#include "setup/WarningSink.hpp"

#include <iostream>

namespace korvan::controller {

WarningSink stderr_warnings(const std::string& program)
{
    return [program](const std::string& text) {
        // One write, so that a line from another thread cannot cut into it.
        std::cerr << program + ": warning: " + text + "\n" << std::flush;
    };
}

} // namespace korvan::controller

#pragma once

#include <functional>
#include <string>

namespace korvan::controller {

// Tells the user what does not stop the program but must not pass unseen, such as a file used
// although other users can change it. May be called from any thread.
using WarningSink = std::function<void(const std::string& text)>;

// Writes each warning to standard error as "program: warning: text".
WarningSink stderr_warnings(const std::string& program);

} // namespace korvan::controller

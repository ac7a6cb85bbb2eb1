#pragma once

#include <string>

namespace chip_tools {

// Why the calling thread's latest failed device call failed, in words for the user: the
// instrument's own error text, the address and the time waited, the value refused and why.
// Each thread keeps its own, so the thread that made a call reads its reason and never that of
// a call another thread made in between. The layer that meets a failure notes it; a layer
// above may note it again with more around it (which instrument, which command).
namespace thread_problem {

void note(const std::string& why);
// Empty when nothing was noted since the last clear().
std::string last();
// Before a call whose reason will be read: a success notes nothing.
void clear();

} // namespace thread_problem

} // namespace chip_tools

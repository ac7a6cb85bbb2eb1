#include <chip_tools/basic/ThreadProblem.hpp>

namespace chip_tools::thread_problem {

namespace {
thread_local std::string problem;
} // namespace

void note(const std::string& why) { problem = why; }

std::string last() { return problem; }

void clear() { problem.clear(); }

} // namespace chip_tools::thread_problem

// Whole processes from their start to what a user waits for, each against a yardstick run in
// turn with it, so that a change in the machine's speed moves both: korvan-run printing 1 on the
// simulated bench against plain Lua printing 1 (goal: within 10 times), and the window on the
// simulated bench until its status bar shows it connected against a bare Qt window's first paint
// (goal: within 1.5 times). The time is the program's; the counters are both sides' means and
// the median of the ratios of the pairs. The yardstick for korvan-run is Debian's lua5.3.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using Command = std::vector<std::string>;

const std::string CONFIG = std::string(KORVAN_CONFIG_DIR) + "/Stand.xml";

// From the start of command to its end, output thrown away; nothing when it could not be
// started or did not succeed.
std::optional<double> seconds_of_run(const Command& command)
{
    std::vector<char*> argv;
    for (const std::string& argument : command)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    posix_spawn_file_actions_addopen(&streams, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&streams, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&streams, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const Clock::time_point start = Clock::now();
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv[0], &streams, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&streams);
    if (spawned != 0)
        return std::nullopt;
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const std::chrono::duration<double> took = Clock::now() - start;
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    return took.count();
}

double median(std::vector<double> values)
{
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    return *middle;
}

// The windows read their settings from a folder of their own, so that whoever runs this does
// not have their settings used; without a display they are drawn off screen, where a bare
// window costs next to nothing and the ratio says little of what a user sees.
class ChildEnvironment {
public:
    ChildEnvironment()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "korvan-start-XXXXXX");
        if (::mkdtemp(pattern.data()))
            folder_ = pattern;
        if (!std::getenv("DISPLAY"))
            ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        ::setenv("XDG_CONFIG_HOME", folder_.c_str(), 1);
    }
    ~ChildEnvironment()
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }
    ChildEnvironment(const ChildEnvironment&) = delete;
    ChildEnvironment& operator=(const ChildEnvironment&) = delete;

private:
    std::string folder_;
};

void against_yardstick(benchmark::State& state, const Command& program, const Command& yardstick)
{
    const ChildEnvironment environment;
    double program_seconds = 0;
    double yardstick_seconds = 0;
    std::vector<double> ratios;
    for (auto _ : state) {
        const std::optional<double> measured = seconds_of_run(program);
        const std::optional<double> compared = seconds_of_run(yardstick);
        if (!measured || !compared) {
            state.SkipWithError(
                ("could not run " + (measured ? yardstick : program).front()).c_str());
            return;
        }
        state.SetIterationTime(*measured);
        program_seconds += *measured;
        yardstick_seconds += *compared;
        ratios.push_back(*measured / *compared);
    }
    const auto runs = static_cast<double>(ratios.size());
    state.counters["program_ms"] = 1000 * program_seconds / runs;
    state.counters["yardstick_ms"] = 1000 * yardstick_seconds / runs;
    state.counters["ratio"] = median(ratios);
}

void korvan_run_print_1_against_lua(benchmark::State& state)
{
    against_yardstick(state, {KORVAN_RUN, "--simulate", "--config", CONFIG, PRINT_1_SCRIPT},
                      {"lua5.3", "-e", "print(1)"});
}
BENCHMARK(korvan_run_print_1_against_lua)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

void window_connected_against_bare_first_paint(benchmark::State& state)
{
    against_yardstick(state, {WINDOW_CONNECTED, CONFIG}, {BARE_WINDOW});
}
BENCHMARK(window_connected_against_bare_first_paint)
    ->Iterations(30)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

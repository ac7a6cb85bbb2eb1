#pragma once

#include "Recorder.hpp"
#include "support/TempFolder.hpp"

#include "scripts/engine/ScriptEngine.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

// A real engine with a recorder for its host, and scripts written to a folder of their own.
class ScriptFixture : public ::testing::Test {
protected:
    struct Run {
        korvan::script::RunOutcome outcome;
        std::string message;
        std::vector<std::string> lines;
        int exit_status;
    };

    // Writes source to a new script file and gives its path.
    std::string script(const std::string& source)
    {
        return folder_.write("script" + std::to_string(++scripts_) + ".lua", source);
    }

    // Runs the file and waits for its end.
    Run run_file(const std::string& path)
    {
        recorder_.clear();
        const std::size_t before = recorder_.runs_ended();
        EXPECT_TRUE(engine_.perform(path));
        EXPECT_TRUE(recorder_.wait_for_runs_ended(before + 1)) << "the run did not end";
        EXPECT_TRUE(engine_.wait(Recorder::GENEROUS));
        return {recorder_.last_outcome(), recorder_.last_message(), recorder_.lines(),
                recorder_.last_exit_status()};
    }
    Run run(const std::string& source) { return run_file(script(source)); }

    TempFolder folder_;
    Recorder recorder_;
    korvan::script::ScriptEngine engine_{recorder_, recorder_.events()};

private:
    int scripts_ = 0;
};

namespace korvan::script {
inline void PrintTo(RunOutcome outcome, std::ostream* out) { *out << Recorder::name(outcome); }
} // namespace korvan::script

// Polls condition until it holds, at most Recorder::GENEROUS: for state that changes on
// another thread with nothing to wait on, such as a simulated instrument taking a command.
template <class Condition> bool eventually(Condition condition)
{
    const auto deadline = std::chrono::steady_clock::now() + Recorder::GENEROUS;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

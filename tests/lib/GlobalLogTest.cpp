/*
 * Checks who receives log lines when the process-wide log is replaced, restored or destroyed. The
 * in-process tests write through a Speaker and judge by its return code and by the lines each
 * CollectingMessager kept. That log is shared state reached without ownership, so the tests turn
 * on the order in which logs, guards and the bench are destroyed.
 */
#include "support/CollectingMessager.hpp"

#include <chip_tools/basic/Composite.hpp>
#include <chip_tools/basic/ScopedGlobalMessager.hpp>
#include <korvan/Stand.hpp>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

using chip_tools::Composite;
using chip_tools::ScopedGlobalMessager;
using namespace chip_tools::errcode;

namespace {

// An agent that lets a test write log lines through it.
class Speaker : public Composite {
public:
    using Composite::comment;
    using Composite::Composite;
    using Composite::message;

private:
    // No test initializes a Speaker: its messages go out without that.
    errcode_t raw_initialize(const boost::property_tree::ptree&) override { return success; }
};

} // namespace

TEST(GlobalLog, ADestroyedLogLeavesNoLogBehind)
{
    // A guard built without a log leaves none set, and puts back the earlier one when the test
    // ends, even after a failed ASSERT.
    ScopedGlobalMessager restored_at_the_end;
    Speaker speaker("speaker");
    auto log = std::make_unique<CollectingMessager>();
    Composite::set_global_messager(*log);
    EXPECT_EQ(speaker.message("kept"), success);
    EXPECT_EQ(log->lines.size(), 1u);

    log.reset();
    // An ASSERT, so that a stale log ends the test before anything is written through it.
    ASSERT_FALSE(speaker.is_global_messager_exists());
    EXPECT_EQ(speaker.message("lost"), messager_not_available);
    EXPECT_EQ(speaker.comment("lost"), messager_not_available);
}

TEST(GlobalLog, AGuardGivesBackTheLogItReplaced)
{
    CollectingMessager outer;
    CollectingMessager inner;
    Speaker speaker("speaker");
    {
        ScopedGlobalMessager outer_guard(outer);
        {
            ScopedGlobalMessager inner_guard(inner);
            speaker.message("to inner");
            {
                ScopedGlobalMessager silence;
                EXPECT_FALSE(speaker.is_global_messager_exists());
                EXPECT_EQ(speaker.message("to none"), messager_not_available);
            }
            speaker.message("to inner");
        }
        speaker.message("to outer");
    }
    // Inner gets one line before the silence and one after it; "to none" reaches neither log.
    EXPECT_EQ(inner.lines.size(), 2u);
    EXPECT_EQ(outer.lines.size(), 1u);
}

TEST(GlobalLog, AGuardDoesNotGiveBackALogDestroyedMeanwhile)
{
    ScopedGlobalMessager restored_at_the_end;
    Speaker speaker("speaker");
    auto gone = std::make_unique<CollectingMessager>();
    Composite::set_global_messager(*gone);
    CollectingMessager kept;
    {
        ScopedGlobalMessager guard(kept);
        // The guard replaced this log and would restore it; destroying it must also leave kept in
        // place.
        gone.reset();
        EXPECT_EQ(speaker.message("to kept"), success);
    }
    ASSERT_FALSE(speaker.is_global_messager_exists());
    EXPECT_EQ(speaker.message("to none"), messager_not_available);
    EXPECT_EQ(kept.lines.size(), 1u);
}

// The programs' order at exit: a function-static log made global after the bench exists is
// destroyed before it, and the configured bench still logs its disconnection as it goes.
TEST(GlobalLogDeathTest, ALogDestroyedBeforeTheBenchLeavesItNoDeadLog)
{
    // The child process runs the test afresh from the start, so the bench is first created inside
    // the statement below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (korvan::Stand::instance()->configure(std::string(KORVAN_CONFIG_DIR) +
                                                     "/Stand.xml") != success)
                std::exit(2);
            static CollectingMessager log;
            Composite::set_global_messager(log);
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

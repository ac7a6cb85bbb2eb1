/*
 * Checks the buffer that collects a script's output until the GUI takes it. Prints and run events
 * go in, and take hands over what has gathered as one batch of notices. Two limits are tried: a
 * long text is cut and the characters left out are counted, and when the waiting lines exceed a
 * total size the oldest are replaced by one notice with their number.
 */
#include "scripts/ScriptOutbox.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>

using korvan::controller::ScriptOutbox;

namespace {

std::string repeated(const std::string& piece, std::size_t times)
{
    std::string text;
    for (std::size_t i = 0; i < times; ++i)
        text += piece;
    return text;
}

TEST(ScriptOutbox, ALongLineKeepsItsFirstCharactersAndCountsTheRest)
{
    constexpr std::size_t KEPT = ScriptOutbox::MAX_LINE_CHARACTERS;
    struct Case {
        const char* what;
        std::string printed;
        std::string kept;
        std::size_t left_out;
    };
    // In the last row KEPT pairs are 2 * KEPT characters, so half of the pairs stay and KEPT
    // characters are left out.
    const Case cases[] = {
        {"empty", "", "", 0},
        {"at the bound", std::string(KEPT, 'x'), std::string(KEPT, 'x'), 0},
        {"one over", std::string(KEPT, 'x') + "y", std::string(KEPT, 'x'), 1},
        // NOLINTNEXTLINE(bugprone-string-constructor): ten megabytes is the point
        {"ten megabytes", std::string(10000000, 'x'), std::string(KEPT, 'x'), 10000000 - KEPT},
        // Characters, not bytes: a two-byte character is never split.
        {"UTF-8", repeated("\xc2\xb5", KEPT + 5), repeated("\xc2\xb5", KEPT), 5},
        {"newlines are characters", repeated("a\n", KEPT), repeated("a\n", KEPT / 2), KEPT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The callback does nothing, as the test calls take itself.
        ScriptOutbox box([] {});
        box.print(c.printed);
        const ScriptOutbox::Batch batch = box.take();
        ASSERT_EQ(batch.notices.size(), 1u);
        EXPECT_EQ(batch.notices[0].kind, ScriptOutbox::Kind::line);
        // Not EXPECT_EQ, which would print both long texts on failure.
        EXPECT_TRUE(batch.notices[0].text == c.kept) << batch.notices[0].text.size() << " bytes";
        EXPECT_EQ(batch.notices[0].count, c.left_out);
    }

    // A failure's message reaches the trace as well.
    ScriptOutbox box([] {});
    box.ended(korvan::script::RunOutcome::failed, std::string(KEPT + 9, 'e'), 0);
    const ScriptOutbox::Batch batch = box.take();
    ASSERT_EQ(batch.notices.size(), 1u);
    EXPECT_EQ(batch.notices[0].text, std::string(KEPT, 'e'));
    EXPECT_EQ(batch.notices[0].count, 9u);
}

TEST(ScriptOutbox, WaitingLinesAreBoundedInBytesTheOldestGivingWay)
{
    constexpr std::size_t COUNT = 1000;
    ScriptOutbox box([] {});
    box.started();
    // The number adds one to three bytes to the 3990 dashes, so a line has at most 3993, the
    // figure used below.
    for (std::size_t i = 0; i < COUNT; ++i)
        box.print(std::to_string(i) + std::string(3990, '-'));
    const ScriptOutbox::Batch batch = box.take();

    ASSERT_GE(batch.notices.size(), 3u);
    EXPECT_EQ(batch.notices[0].kind, ScriptOutbox::Kind::started);
    ASSERT_EQ(batch.notices[1].kind, ScriptOutbox::Kind::skipped);
    // Without the started and the skipped notice; the start is kept although it is older than
    // every dropped line.
    const std::size_t kept = batch.notices.size() - 2;
    EXPECT_EQ(batch.notices[1].count, COUNT - kept);
    std::size_t bytes = 0;
    for (std::size_t i = 2; i < batch.notices.size(); ++i) {
        ASSERT_EQ(batch.notices[i].kind, ScriptOutbox::Kind::line);
        bytes += batch.notices[i].text.size();
    }
    EXPECT_LE(bytes, ScriptOutbox::MAX_PENDING_BYTES);
    // No more given way than needed: one more line would not have fitted.
    EXPECT_GT(bytes + 3993, ScriptOutbox::MAX_PENDING_BYTES);
    // The newest line, "999-" and its dashes, must have survived.
    EXPECT_EQ(batch.notices.back().text.substr(0, 4), std::to_string(COUNT - 1) + "-");

    // A take empties the count as well: the next batch starts with room for as much again.
    for (std::size_t i = 0; i < kept; ++i)
        box.print(std::to_string(i) + std::string(3990, '-'));
    const ScriptOutbox::Batch next = box.take();
    // These lines are no longer than those kept before, so all of them fit. A byte total carried
    // over from the first batch would make some give way, and the batch would open with a skipped
    // notice.
    EXPECT_EQ(next.notices.size(), kept);
    EXPECT_EQ(next.notices.front().kind, ScriptOutbox::Kind::line);
}

} // namespace

#include "scripts/ScriptOutbox.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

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

// What a batch plotted, point by point in order: the series' name, x and y.
using Plotted = std::vector<std::tuple<std::string, double, double>>;

Plotted plotted(const ScriptOutbox::Batch& batch)
{
    Plotted out;
    auto point = batch.points.begin();
    for (const ScriptOutbox::PlotRun& run : batch.runs)
        for (std::uint32_t k = 0; k < run.count && point != batch.points.end(); ++k, ++point)
            out.emplace_back(batch.series.at(run.series), point->x, point->y);
    EXPECT_TRUE(point == batch.points.end()) << "points the runs do not cover";
    return out;
}

TEST(ScriptOutbox, PointsKeepTheirOrderWithEachSeriesNamedOnce)
{
    ScriptOutbox box([] {});
    box.plot("a", 1, 10);
    box.plot("b", 2, 20);
    box.plot("a", 3, 30);
    box.plot("a", 4, 40);
    box.plot("c", 5, 50);
    ScriptOutbox::Batch batch = box.take();
    EXPECT_EQ(plotted(batch),
              (Plotted{{"a", 1, 10}, {"b", 2, 20}, {"a", 3, 30}, {"a", 4, 40}, {"c", 5, 50}}));
    EXPECT_EQ(batch.series, (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_FALSE(batch.plot_cleared);

    // Clearing drops what waits; the next take starts afresh.
    box.plot("gone", 0, 0);
    box.plot_clear();
    box.plot("b", 6, 60);
    batch = box.take();
    EXPECT_TRUE(batch.plot_cleared);
    EXPECT_EQ(plotted(batch), (Plotted{{"b", 6, 60}}));
    EXPECT_EQ(batch.series, (std::vector<std::string>{"b"}));
    EXPECT_TRUE(plotted(box.take()).empty());

    // A long series in a row, and the same name again after it.
    Plotted expected;
    for (int k = 0; k < 1000; ++k) {
        box.plot("long", k, 1);
        expected.emplace_back("long", k, 1);
    }
    box.plot("b", 0, 0);
    box.plot("long", 1000, 1);
    expected.emplace_back("b", 0, 0);
    expected.emplace_back("long", 1000, 1);
    batch = box.take();
    EXPECT_EQ(plotted(batch), expected);
    EXPECT_EQ(batch.series, (std::vector<std::string>{"long", "b"}));
}

// Beyond the bound the oldest waiting points give way, whichever series they belong to. Names
// made up without end while the GUI takes nothing stay bounded, and every point keeps its own.
TEST(ScriptOutbox, WaitingPointsAreBoundedTheOldestGivingWay)
{
    constexpr std::size_t KEPT = ScriptOutbox::MAX_PENDING_POINTS;
    ScriptOutbox box([] {});
    const auto series = [](std::size_t k) { return k % 2 == 0 ? "even" : "odd"; };
    for (std::size_t k = 0; k < KEPT + 3; ++k)
        box.plot(series(k), static_cast<double>(k), -static_cast<double>(k));
    const Plotted alternating = plotted(box.take());
    ASSERT_EQ(alternating.size(), KEPT);
    EXPECT_EQ(alternating.front(), Plotted::value_type("odd", 3, -3));
    EXPECT_EQ(alternating.back(), Plotted::value_type(series(KEPT + 2), KEPT + 2, -(KEPT + 2.0)));

    constexpr std::size_t MADE_UP = 3 * KEPT;
    for (std::size_t k = 0; k < MADE_UP; ++k)
        box.plot(std::to_string(k), static_cast<double>(k), 0);
    const ScriptOutbox::Batch batch = box.take();
    EXPECT_LT(batch.series.size(), 5 * KEPT / 2);
    const Plotted made_up = plotted(batch);
    ASSERT_EQ(made_up.size(), KEPT);
    std::size_t misnamed = 0;
    for (const auto& [name, x, y] : made_up)
        misnamed += name != std::to_string(static_cast<std::size_t>(x)) ? 1 : 0;
    EXPECT_EQ(misnamed, 0u);
    EXPECT_EQ(std::get<1>(made_up.front()), MADE_UP - KEPT);
}

} // namespace

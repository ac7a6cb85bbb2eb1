#include "support/CollectingMessager.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <regex>
#include <string>
#include <thread>
#include <vector>

using chip_tools::Messager;
using chip_tools::Timestamp;
using namespace chip_tools::errcode;

namespace {

const std::string STAMP = R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2})";
// Characters of a stamp in the default format, whose own colons come before the level's.
const std::size_t STAMP_LENGTH = 19;

struct Level {
    const char* word;
    errcode_t (Messager::*write)(const std::string&);
    std::size_t (Messager::*count)() const;
};

const Level LEVELS[] = {
    {"MESSAGE", &Messager::message, &Messager::get_messages_num},
    {"WARNING", &Messager::warning, &Messager::get_warnings_num},
    {"ERROR", &Messager::error, &Messager::get_errors_num},
    {"FATAL_ERROR", &Messager::fatal_error, &Messager::get_fatal_errors_num},
};

std::size_t total_count(const Messager& log)
{
    return log.get_messages_num() + log.get_warnings_num() + log.get_errors_num() +
           log.get_fatal_errors_num();
}

} // namespace

TEST(Messager, EachLevelWritesAStampedLineAndCountsOnlyItself)
{
    for (const Level& level : LEVELS) {
        SCOPED_TRACE(level.word);
        CollectingMessager log;
        EXPECT_EQ((log.*level.write)("hello"), success);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_TRUE(std::regex_match(log.lines[0], std::regex(STAMP + ":" + level.word + ":hello")))
            << log.lines[0];
        EXPECT_EQ((log.*level.count)(), 1u);
        EXPECT_EQ(total_count(log), 1u);
    }
}

TEST(Messager, VerbosityWritesAndCountsOnlyTheLevelsItCovers)
{
    using Verbosity = Messager::Verbosity;
    struct Case {
        Verbosity verbosity;
        std::vector<std::string> written;
    };
    const Case cases[] = {
        {Verbosity::error, {"ERROR", "FATAL_ERROR"}},
        {Verbosity::warning, {"WARNING", "ERROR", "FATAL_ERROR"}},
        {Verbosity::info, {"MESSAGE", "WARNING", "ERROR", "FATAL_ERROR"}},
        {Verbosity::debug, {"DEBUG", "MESSAGE", "WARNING", "ERROR", "FATAL_ERROR"}},
    };
    for (const Case& c : cases) {
        CollectingMessager log;
        log.set_verbosity(c.verbosity);
        const errcode_t debugged = log.debug("x");
        for (const Level& level : LEVELS)
            EXPECT_EQ((log.*level.write)("x") == success,
                      std::count(c.written.begin(), c.written.end(), level.word) == 1)
                << level.word;
        EXPECT_EQ(debugged, c.verbosity == Verbosity::debug ? success : debug_level_not_enough);
        std::vector<std::string> words;
        for (const std::string& line : log.lines)
            words.push_back(line.substr(line.find(':', STAMP_LENGTH) + 1,
                                        line.rfind(':') - line.find(':', STAMP_LENGTH) - 1));
        EXPECT_EQ(words, c.written);
        EXPECT_EQ(total_count(log), c.written.size());
    }
    EXPECT_EQ(CollectingMessager().get_verbosity(), Verbosity::info);
}

TEST(Messager, CommentPassesTextThroughUncounted)
{
    CollectingMessager log;
    const std::string text = "  raw:text\twith\nall bytes ";
    EXPECT_EQ(log.comment(text), success);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], text);
    EXPECT_EQ(total_count(log), 0u);
}

TEST(Messager, FailingSinkStillCountsAndReportsItsCode)
{
    CollectingMessager log;
    log.result = device_io_failed;
    EXPECT_EQ(log.warning("lost"), device_io_failed);
    EXPECT_EQ(log.comment("lost"), device_io_failed);
    EXPECT_EQ(log.get_warnings_num(), 1u);
}

TEST(Messager, SeparatorAndFormatApplyFromTheNextLine)
{
    CollectingMessager log;
    EXPECT_EQ(log.get_separator(), ":");
    EXPECT_EQ(log.get_time_format(), "%Y/%m/%d %H:%M:%S");
    log.set_separator(" | ");
    log.set_time_format("[%Y]");
    log.error("text");
    log.warning("");
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_TRUE(std::regex_match(log.lines[0], std::regex(R"(\[\d{4}\] \| ERROR \| text)")))
        << log.lines[0];
    // An empty text leaves the line ending in the second separator.
    EXPECT_TRUE(std::regex_match(log.lines[1], std::regex(R"(\[\d{4}\] \| WARNING \| )")))
        << log.lines[1];
}

TEST(Messager, ConstructorTakesSeparatorAndFormat)
{
    CollectingMessager log("-", "%Y");
    log.message("x");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(std::regex_match(log.lines[0], std::regex(R"(\d{4}-MESSAGE-x)"))) << log.lines[0];
}

TEST(Messager, ResetZeroesEveryCounterAndKeepsTheTexts)
{
    CollectingMessager log(";", "%H");
    for (const Level& level : LEVELS)
        (log.*level.write)("x");
    ASSERT_EQ(total_count(log), 4u);
    log.reset();
    EXPECT_EQ(total_count(log), 0u);
    EXPECT_EQ(log.get_separator(), ";");
    EXPECT_EQ(log.get_time_format(), "%H");
}

// A sink that keeps nothing, so three threads can log at full speed.
class DiscardingMessager : public chip_tools::Messager {
public:
    using chip_tools::Messager::Messager;

private:
    chip_tools::errcode::errcode_t raw_write(const std::string&) override
    {
        return chip_tools::errcode::success;
    }
};

TEST(Messager, CountsEveryLineOfThreeThreadsLoggingAtOnce)
{
    constexpr std::size_t LINES_PER_THREAD = 100000;
    DiscardingMessager log("", ""); // no stamp: the counting is what is tested
    std::vector<std::thread> threads;
    for (int t = 0; t < 3; ++t)
        threads.emplace_back([&] {
            for (std::size_t i = 0; i < LINES_PER_THREAD; ++i)
                log.error("x");
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(log.get_errors_num(), 3 * LINES_PER_THREAD);
}

TEST(Timestamp, FormatsLocalTime)
{
    // Bracketed with the clock the stamp reads: time() is a coarser clock that can still show
    // the previous second when system_clock has already passed it.
    const auto now = [] {
        return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    };
    const std::time_t before = now();
    const std::string stamp = Timestamp::do_timestamp("%Y-%m-%d %H:%M:%S");
    const std::time_t after = now();
    std::tm local{};
    bool matches = false;
    for (std::time_t t = before; t <= after && !matches; ++t) {
        localtime_r(&t, &local);
        char expected[32];
        std::strftime(expected, sizeof expected, "%Y-%m-%d %H:%M:%S", &local);
        matches = stamp == expected;
    }
    EXPECT_TRUE(matches) << stamp;
}

TEST(Timestamp, MillisecondsComeFromTheSameReadingAsTheSeconds)
{
    const std::string stamp = Timestamp::do_timestamp("%s.%3N|%%3N");
    std::smatch parts;
    ASSERT_TRUE(std::regex_match(stamp, parts, std::regex(R"((\d+)\.(\d{3})\|%3N)"))) << stamp;
    // Bracketing the reading with the same clock: the stamp falls between the two readings.
    using namespace std::chrono;
    const auto millis = [] {
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    };
    const long long before = millis();
    const std::string again = Timestamp::do_timestamp("%s%3N");
    const long long after = millis();
    const long long stamped = std::stoll(again);
    EXPECT_LE(before, stamped);
    EXPECT_LE(stamped, after);
    EXPECT_TRUE(std::regex_match(Timestamp::do_timestamp(Messager::MILLISECONDS_FORMAT),
                                 std::regex(STAMP + R"(\.\d{3})")));
}

TEST(Timestamp, StampLongerThan63CharactersIsEmpty)
{
    EXPECT_EQ(Timestamp::do_timestamp(std::string(63, 'x')), std::string(63, 'x'));
    EXPECT_EQ(Timestamp::do_timestamp(std::string(64, 'x')), "");
    EXPECT_EQ(Timestamp::do_timestamp(std::string(50, 'x') + "%Y/%m/%d %H:%M:%S"), "");
}

/*
 * Runs tables of command lines through the option parser and compares the action, the options
 * given, the operands and the refusal text. The log tests go one step further: the parsed result
 * is handed to read_log_options, which fills a LogOptions or returns a refusal. A bad command line
 * can thus be refused at two stages, by the parser for its form or by the log reader for its
 * level.
 */
#include "setup/OptionParser.hpp"
#include "CommandLineArguments.hpp"
#include "setup/LogOptions.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

using korvan::controller::LogOptions;
using korvan::controller::OptionParser;
using Action = OptionParser::Parsed::Action;
using Verbosity = chip_tools::Messager::Verbosity;

namespace {

// The arguments after the program's name, parsed as main would hand them over.
OptionParser::Parsed parse(const OptionParser& parser, const std::vector<std::string>& arguments)
{
    // The lambda binds the parser, since parse_arguments wants something callable with argc and
    // argv alone.
    return parse_arguments(
        [&parser](int argc, const char* const argv[]) { return parser.parse(argc, argv); },
        arguments);
}

} // namespace

TEST(OptionParser, ReadsOptionsAndOperands)
{
    // The second string says what value the option needs and ends up in the refusal, as in "--file
    // needs a file name"; an empty one marks an option that takes no value.
    const OptionParser parser({{"--file", "a file name"}, {"--flag", ""}});
    struct Case {
        std::vector<std::string> arguments;
        std::map<std::string, std::string> given;
        std::vector<std::string> operands;
    };
    // Only the first "=" splits name from value, so "--file=a=b.xml" gives "a=b.xml". A repeated
    // option keeps its last value. The first "--" is dropped and ends the options, while a later
    // "--" is an operand.
    const Case cases[] = {
        {{}, {}, {}},
        {{"--file", "a.xml"}, {{"--file", "a.xml"}}, {}},
        {{"--file=a=b.xml"}, {{"--file", "a=b.xml"}}, {}},
        // The argument after an option that takes a value is its value, whatever it looks like.
        {{"--file", "--flag"}, {{"--file", "--flag"}}, {}},
        {{"--file", "-"}, {{"--file", "-"}}, {}},
        {{"--file", "a.xml", "--file=b.xml"}, {{"--file", "b.xml"}}, {}},
        {{"one", "--flag", "two"}, {{"--flag", ""}}, {"one", "two"}},
        {{"-"}, {}, {"-"}},
        {{"--flag", "--", "--file", "-x", "--"}, {{"--flag", ""}}, {"--file", "-x", "--"}},
        // Help after "--" is a name like any other.
        {{"--", "--help", "-h", "--version"}, {}, {"--help", "-h", "--version"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        const OptionParser::Parsed parsed = parse(parser, c.arguments);
        EXPECT_EQ(parsed.action, Action::proceed) << parsed.refusal;
        EXPECT_EQ(parsed.given, c.given);
        EXPECT_EQ(parsed.operands, c.operands);
    }
}

TEST(OptionParser, RefusesWhatItDoesNotKnowOrMisses)
{
    const OptionParser parser({{"--file", "a file name"}, {"--flag", ""}});
    struct Case {
        std::vector<std::string> arguments;
        const char* refusal;
    };
    // A long option is refused by its name alone, so "--bogus=1" tells "--bogus", but a
    // single-dash one is told whole, as "-x=1". Names must match in full: "--fil" does not stand
    // for "--file". An empty value counts as a missing one in both spellings.
    const Case cases[] = {
        {{"-V"}, "unknown option -V"},
        {{"one", "-x"}, "unknown option -x"},
        {{"-x=1"}, "unknown option -x=1"},
        {{"--bogus=1"}, "unknown option --bogus"},
        {{"---flag"}, "unknown option ---flag"},
        {{"--fil", "a.xml"}, "unknown option --fil"},
        {{"--file"}, "--file needs a file name"},
        {{"--file="}, "--file needs a file name"},
        {{"--file", ""}, "--file needs a file name"},
        {{"--flag=yes"}, "--flag takes no value"},
        {{"--flag="}, "--flag takes no value"},
        {{"--help="}, "--help takes no value"},
        {{"--version=2"}, "--version takes no value"},
        // The first fault from the left is the one told.
        {{"--flag=1", "-V"}, "--flag takes no value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        const OptionParser::Parsed parsed = parse(parser, c.arguments);
        EXPECT_EQ(parsed.action, Action::refused);
        EXPECT_EQ(parsed.refusal, c.refusal);
    }
}

// --help and --version need a command line read no further: whatever else is on it, even
// what would be refused, they answer; the first of them asked is the one answered.
TEST(OptionParser, HelpAndVersionWinOverEverythingElse)
{
    const OptionParser parser({{"--file", "a file name"}, {"--flag", ""}});
    struct Case {
        std::vector<std::string> arguments;
        Action action;
    };
    // Even the place of a value does not hide the request: "--file --version" asks for the
    // version, though "--file --flag" takes "--flag" as the file name. Only a preceding "--" does,
    // and "--help=1" is a refused option, not a request.
    const Case cases[] = {
        {{"--help"}, Action::help},
        {{"-h"}, Action::help},
        {{"--version"}, Action::version},
        {{"-V", "--bogus", "--help"}, Action::help},
        {{"--file", "--version"}, Action::version},
        {{"--version", "--help"}, Action::version},
        {{"-h", "--version"}, Action::help},
        {{"--bogus", "--", "--help"}, Action::refused},
        {{"--help=1"}, Action::refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        EXPECT_EQ(parse(parser, c.arguments).action, c.action);
    }
}

TEST(LogOptions, LevelsTurnTheLogOn)
{
    // The parser is built from the log options' own list, so the names and value texts tested are
    // those the list declares.
    const OptionParser parser(korvan::controller::log_options());
    struct Case {
        std::vector<std::string> arguments;
        bool on;
        Verbosity level;
    };
    // Giving a level is enough to turn the log on, and "--log" on either side of it does not reset
    // the level.
    const Case cases[] = {
        {{}, false, Verbosity::info},
        {{"--log"}, true, Verbosity::info},
        {{"--log-level", "error"}, true, Verbosity::error},
        {{"--log-level=warning"}, true, Verbosity::warning},
        {{"--log", "--log-level", "info"}, true, Verbosity::info},
        {{"--log-level=debug", "--log"}, true, Verbosity::debug},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(joined(c.arguments));
        // A fresh object for each row, so that no level carries over from the row before.
        LogOptions log;
        // No value returned means success; otherwise the result is the refusal text.
        EXPECT_EQ(read_log_options(parse(parser, c.arguments), log), std::nullopt);
        EXPECT_EQ(log.on, c.on);
        EXPECT_EQ(log.level, c.level);
    }
}

TEST(LogOptions, AnythingButTheFourLevelsIsRefusedNamingThem)
{
    const OptionParser parser(korvan::controller::log_options());
    // The match is exact: another case, a short form, a number or a leading space is refused.
    for (const char* level : {"verbose", "INFO", "warn", "3", " debug"}) {
        SCOPED_TRACE(level);
        EXPECT_EQ(korvan::controller::parse_log_level(level), std::nullopt);
        LogOptions log;
        EXPECT_EQ(read_log_options(parse(parser, {"--log-level", level}), log),
                  "--log-level takes error, warning, info or debug, not \"" + std::string(level) +
                      "\"");
    }
    // With no value at all the parser itself refuses, so read_log_options is not needed here.
    const OptionParser::Parsed missing = parse(parser, {"--log-level"});
    EXPECT_EQ(missing.action, Action::refused);
    EXPECT_EQ(missing.refusal, "--log-level needs error, warning, info or debug");
}

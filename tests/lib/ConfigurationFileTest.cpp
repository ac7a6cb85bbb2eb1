#include "support/TempFolder.hpp"

#include <korvan/Stand.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using korvan::Stand;
using namespace chip_tools::errcode;

namespace {

const std::string SHIPPED_CONFIG = std::string(KORVAN_CONFIG_DIR) + "/Stand.xml";

struct Read {
    errcode_t code = success;
    std::string problem;
};

Read read(const std::string& path)
{
    boost::property_tree::ptree tree;
    Read result;
    result.code = Stand::read_configuration(path, tree, &result.problem);
    return result;
}

// levels elements, each inside the one before and each on a line of its own, with inner in the
// innermost.
std::string nested(std::size_t levels, const std::string& inner = "")
{
    std::string text;
    for (std::size_t k = 0; k < levels; ++k)
        text += "<a>\n";
    text += inner;
    for (std::size_t k = 0; k < levels; ++k)
        text += "</a>\n";
    return text;
}

class ConfigurationFile : public ::testing::Test {
protected:
    // text read from a file: it reads when problem is empty, else is refused with problem after
    // the file's name.
    void expect_read(const std::string& text, const std::string& problem)
    {
        const std::string path = folder_.write("read.xml", text);
        const Read result = read(path);
        EXPECT_EQ(result.code, problem.empty() ? success : wrong_file_format);
        EXPECT_EQ(result.problem, problem.empty() ? "" : "configuration file " + path + problem);
    }

    // Reads on a thread of its own, for a file that could hold the read.
    Read read_within_bound(const std::string& path, int unblock)
    {
        auto reading = std::async(std::launch::async, [path] { return read(path); });
        const bool ended = reading.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
        EXPECT_TRUE(ended) << path << " held the read";
        if (!ended)
            ::close(unblock);
        return reading.get();
    }

    TempFolder folder_;
};

} // namespace

// What cannot be read to its end without waiting, or has none, is refused unopened.
TEST_F(ConfigurationFile, OnlyARegularFileIsRead)
{
    // A writer keeps the pipe open, the whole shipped configuration in it: a reader would get
    // the text, then wait for its end for ever.
    const std::string pipe = folder_.path("pipe.xml");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    const int writer = ::open(pipe.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const std::string shipped = TempFolder::read(SHIPPED_CONFIG);
    ASSERT_EQ(::write(writer, shipped.data(), shipped.size()),
              static_cast<ssize_t>(shipped.size()));
    const std::string link = folder_.path("link.xml");
    std::filesystem::create_symlink(SHIPPED_CONFIG, link);

    struct Case {
        std::string path;
        errcode_t code;
        std::string problem;
    };
    const Case cases[] = {
        {link, success, ""},
        {pipe, failed_open_file,
         "the configuration file " + pipe + " is not a regular file but a pipe"},
        {"/dev/zero", failed_open_file,
         "the configuration file /dev/zero is not a regular file but a device"},
        {KORVAN_CONFIG_DIR, failed_open_file,
         "the configuration file " KORVAN_CONFIG_DIR " is not a regular file but a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const Read result = read_within_bound(c.path, writer);
        EXPECT_EQ(result.code, c.code);
        EXPECT_EQ(result.problem, c.problem);
    }
    ::close(writer);
}

TEST_F(ConfigurationFile, SizeIsBounded)
{
    // The shipped configuration padded with blanks up to the bound reads as the file itself.
    std::string text = TempFolder::read(SHIPPED_CONFIG);
    text.resize(Stand::MAX_CONFIGURATION_BYTES, ' ');
    const std::string at_bound = folder_.write("at_bound.xml", text);
    EXPECT_EQ(read(at_bound).code, success);

    // One byte more is refused, here from its size alone: the file is sparse, all of it
    // holes but the start.
    const std::string past_bound = folder_.write("past_bound.xml", "<stand/>");
    ASSERT_EQ(::truncate(past_bound.c_str(), Stand::MAX_CONFIGURATION_BYTES + 1), 0);
    const Read result = read(past_bound);
    EXPECT_EQ(result.code, wrong_file_format);
    EXPECT_EQ(result.problem, "the configuration file " + past_bound +
                                  " is larger than 4 MiB, the most a configuration may hold");
}

// The nesting is judged as the parser walks the text, before it recurses: markup that holds no
// element does not count, and no quoted '>' or "/>" hides a level.
TEST_F(ConfigurationFile, NestingIsBoundedBeforeTheParserRecursesThatDeep)
{
    const std::size_t bound = Stand::MAX_CONFIGURATION_DEPTH;
    const std::string too_deep = ": elements nested deeper than 64 levels";
    struct Case {
        const char* what;
        std::string text;
        std::string problem; // after the file's name; empty for a file that reads
    };
    const Case cases[] = {
        {"at the bound", nested(bound), ""},
        {"one level past it", nested(bound + 1), ", line 65" + too_deep},
        {"an empty element past it", nested(bound, "<a/>\n"), ", line 65" + too_deep},
        // Read as the end of its tag, the quoted "/>" would make the 64th level an empty
        // element, and the next one the 64th.
        {"quoted '>' and \"/>\" in the last level within it",
         nested(bound - 1, "<a b=\"/>\" c='>'>\n<a>\n</a>\n</a>\n"), ", line 65" + too_deep},
        {"markup that looks like elements at the bound",
         "<?xml version=\"1.0\"?>\n<!DOCTYPE a [ <!ENTITY e \"<a>\"> ]>\n" +
             nested(bound, "<!-- <a><a> --><![CDATA[<a><a>]]><?pi <a> ?><!x <a>>\n"),
         ""},
        // Deep enough to overflow the parser's stack, after what the parser skips at the start.
        {"forty thousand levels", "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n" + nested(40000),
         ", line 66" + too_deep},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_read(c.text, c.problem);
    }
}

// Closing tags are matched against their elements as the text is walked: markup that holds no
// element hides none, and a closing tag of no name closes nothing.
TEST_F(ConfigurationFile, ClosingTagsMustNameTheElementTheyClose)
{
    struct Case {
        const char* what;
        std::string text;
        std::string problem; // after the file's name; empty for a file that reads
    };
    const Case cases[] = {
        {"matching, with blanks before '>' and tags in markup and values",
         "<a>\n<b c='</d>'>\n<!-- </d> --><![CDATA[</d>]]><e/>\n</b >\n</a>\n", ""},
        {"a misspelt name", "<stand>\n<EvalBoard>\n</EvalBoar>\n</stand>\n",
         ", line 3: closing tag </EvalBoar> does not match <EvalBoard> of line 2"},
        {"the outer element closed first", "<a>\n<b>\n</a>\n</b>\n",
         ", line 3: closing tag </a> does not match <b> of line 2"},
        {"no name", "<a>\n\n</>\n", ", line 3: closing tag </> does not match <a> of line 1"},
        // The first fault in the text is the one told.
        {"past the depth bound after a mismatch", "<a>\n</b>\n" + nested(70),
         ", line 2: closing tag </b> does not match <a> of line 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        expect_read(c.text, c.problem);
    }
}

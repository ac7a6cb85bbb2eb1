/*
 * Checks the text form of a register set, one hex word per line, in both directions. The
 * formatter's output is fed back to the parser, then the parser is tried on loosely written input
 * and on bad lines. The parser returns an error that is empty on success, and fills its output
 * argument only when every line is good.
 */
#include "registers/RegisterWords.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using korvan::gui::format_register_words;
using korvan::gui::parse_register_words;
using korvan::gui::RegisterWord;

namespace {

// Command, name and value. The command is the top hex digit of the six-digit word and the value
// the 20 bits below it, so {8, "ctr1", 0xFFFFF} is written 0x8FFFFF and command 14 starts with E.
const std::vector<RegisterWord> KNOWN = {{0, "ref", 0}, {8, "ctr1", 0}, {14, "read", 0}};

TEST(RegisterWords, FormatIsOneWordAndNamePerLineAndReadsBackTheSame)
{
    const std::vector<RegisterWord> set = {{0, "ref", 4}, {8, "ctr1", 0xFFFFF}, {14, "read", 0}};
    const std::string text = format_register_words(set);
    EXPECT_EQ(text, "0x000004  # ref\n0x8FFFFF  # ctr1\n0xE00000  # read\n");
    std::vector<RegisterWord> read;
    ASSERT_FALSE(parse_register_words(text, KNOWN, 20, read));
    EXPECT_EQ(read, set);
}

TEST(RegisterWords, CommentsBlankLinesAndCaseAreAccepted)
{
    std::vector<RegisterWord> read;
    const auto error = parse_register_words(
        "# saved on the bench\n\n   0x8abcde\t# ctr1\n0X000001\r\n", KNOWN, 20, read);
    ASSERT_FALSE(error) << *error;
    // The result follows the order of the lines, not that of KNOWN, and the names come from KNOWN:
    // the second word has no comment to take one from.
    EXPECT_EQ(read, (std::vector<RegisterWord>{{8, "ctr1", 0xABCDE}, {0, "ref", 1}}));
}

TEST(RegisterWords, FirstBadLineIsNamedAndNothingIsRead)
{
    struct Row {
        const char* name;
        const char* text;
        unsigned capacity;
        const char* message;
    };
    // Blank and comment lines count in the line numbers. With a capacity of 8 bits the value 0x1FF
    // is too wide, though the word has room for it.
    const Row rows[] = {
        {"not hex", "0x000001\n0x00000G\n", 20, "line 2: "},
        {"five digits", "\n0x00001 # ref\n", 20, "line 2: "},
        {"no 0x", "000001\n", 20, "line 1: "},
        {"two words on a line", "0x000001 0x800001\n", 20, "line 1: "},
        {"command of no register", "0x000001\n# x\n0x300001\n", 20,
         "line 3: command 3 is no register of the chip"},
        {"value wider than the register", "0x8001FF\n", 8, "line 1: the value does not fit"},
        {"register named twice", "0x000001\n0x800002\n# again\n0x000003\n", 20,
         "line 4: ref appears twice (first on line 1)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Filled beforehand, so that a parser which clears or partly fills its output on failure
        // is noticed.
        std::vector<RegisterWord> read = {{0, "kept", 7}};
        const auto error = parse_register_words(row.text, KNOWN, row.capacity, read);
        ASSERT_TRUE(error);
        // rfind from position 0 finds the message only at the very start, so this is a prefix
        // test.
        EXPECT_EQ(error->rfind(row.message, 0), 0u) << *error;
        EXPECT_EQ(read, (std::vector<RegisterWord>{{0, "kept", 7}}));
    }
}

// A bad line is quoted by its first characters only: the message goes into a box.
TEST(RegisterWords, ALongBadLineIsQuotedInBrief)
{
    const std::string micro = "\xc2\xb5";
    struct Row {
        const char* name;
        std::string line;
        std::string quoted;
    };
    // The limit is 80 characters: 0x and 78 times A in the long row. In the last row 79 z and one
    // two-byte character make 80 characters in 81 bytes, and both bytes are kept.
    const Row rows[] = {
        {"short", "0x12", "0x12"},
        {"80 characters", std::string(80, 'z'), std::string(80, 'z')},
        {"81 characters", std::string(81, 'z'), std::string(80, 'z') + "..."},
        {"a megabyte", "0x" + std::string(1000000, 'A'), "0x" + std::string(78, 'A') + "..."},
        {"UTF-8 is cut between characters", std::string(79, 'z') + micro + micro,
         std::string(79, 'z') + micro + "..."},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::vector<RegisterWord> read;
        const auto error = parse_register_words(row.line + "\n", KNOWN, 20, read);
        ASSERT_TRUE(error);
        EXPECT_EQ(*error,
                  "line 1: \"" + row.quoted + "\" is not an SPI word (0x and six hex digits)");
    }
}

} // namespace

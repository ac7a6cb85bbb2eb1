#include <korvan/KorvanChip.hpp>

#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using boost::property_tree::ptree;
using korvan::chip::Chip;
using korvan::chip::Register;
namespace errcode = chip_tools::errcode;

constexpr unsigned char UNLOADED = 255;

ptree read_registers_file(const std::string& name)
{
    ptree tree;
    boost::property_tree::read_xml(std::string(KORVAN_TEST_FIXTURES) + "/registers/" + name, tree);
    return tree;
}

// The thirteen members in load order, with the tag each one is read from.
struct Member {
    Register Chip::*member;
    const char* tag;
};
const Member MEMBERS[] = {
    {&Chip::ref, "ref"},   {&Chip::lfm1, "lfm1"}, {&Chip::cint, "int"},  {&Chip::lfm2, "lfm2"},
    {&Chip::frac, "frac"}, {&Chip::lfm3, "lfm3"}, {&Chip::cmod, "mod"},  {&Chip::prw, "prw"},
    {&Chip::ctr1, "ctr1"}, {&Chip::pra, "pra"},   {&Chip::ctr2, "ctr2"}, {&Chip::ctr3, "ctr3"},
    {&Chip::read, "read"},
};
constexpr std::size_t REGISTER_COUNT = sizeof(MEMBERS) / sizeof(MEMBERS[0]);

TEST(KorvanChip, UnloadedMapListsItsMembersInOrder)
{
    Chip chip;
    ASSERT_EQ(chip.registers.size(), REGISTER_COUNT);
    for (std::size_t i = 0; i < REGISTER_COUNT; ++i) {
        SCOPED_TRACE(MEMBERS[i].tag);
        const Register& member = chip.*MEMBERS[i].member;
        EXPECT_EQ(chip.registers[i], &member);
        EXPECT_EQ(member.name(), MEMBERS[i].tag);
        EXPECT_EQ(member.command(), UNLOADED);
        EXPECT_TRUE(member.fields().empty());
    }
}

TEST(KorvanChip, LoadsNamesCommandsAndFieldsInDocumentOrder)
{
    const ptree tree = read_registers_file("full.xml");
    Chip chip;
    ASSERT_EQ(chip.load(tree.get_child("Registers")), errcode::success);
    EXPECT_EQ(chip.capacity(), 16);

    struct Expected {
        Register Chip::*member;
        unsigned command;
        Register::Fields fields;
    };
    const Expected expected[] = {
        {&Chip::ref, 0, {{"R", 16}}},
        {&Chip::lfm1, 1, {{"LFM1", 16}}},
        // Decoy elements cint and cmod come first in the file and must be ignored.
        {&Chip::cint, 2, {{"INT", 16}}},
        {&Chip::lfm2, 3, {{"LFM2", 16}}},
        {&Chip::frac, 4, {{"FRAC_LO", 8}, {"FRAC_HI", 8}}},
        {&Chip::lfm3, 5, {{"LFM3", 16}}},
        {&Chip::cmod, 6, {{"MOD", 16}}},
        // Padded numbers, and field tags other than "field".
        {&Chip::prw, 7, {{"LFMST", 10}, {"PRW", 6}}},
        // Document order, not name order.
        {&Chip::ctr1, 8, {{"ZETA", 1}, {"ALPHA", 2}, {"MID", 13}}},
        {&Chip::pra, 9, {{"SPARE", 1}, {"PRA", 15}}},
        // The command is the file's, not the chip's code; a second ctr2 element is ignored.
        {&Chip::ctr2, 11, {{"CNT", 16}}},
        // An empty fields element.
        {&Chip::ctr3, 12, {}},
        // No fields element at all.
        {&Chip::read, 13, {}},
    };
    for (const auto& e : expected) {
        const Register& reg = chip.*e.member;
        SCOPED_TRACE(reg.name());
        EXPECT_EQ(reg.command(), e.command);
        EXPECT_EQ(reg.fields(), e.fields);
    }
}

TEST(KorvanChip, SecondLoadReplacesFieldLists)
{
    const ptree tree = read_registers_file("full.xml");
    Chip chip;
    ASSERT_EQ(chip.load(tree.get_child("Registers")), errcode::success);
    ASSERT_EQ(chip.load(tree.get_child("Registers")), errcode::success);

    EXPECT_EQ(chip.ctr1.fields(), (Register::Fields{{"ZETA", 1}, {"ALPHA", 2}, {"MID", 13}}));
    EXPECT_EQ(chip.ref.fields(), (Register::Fields{{"R", 16}}));
    EXPECT_EQ(chip.ref.command(), 0);
}

TEST(KorvanChip, CapacityFallsBackToTwentyUnlessADecimalByte)
{
    struct Case {
        const char* value; // nullptr: no capacity attribute
        unsigned capacity;
    };
    const Case cases[] = {
        {nullptr, 20}, {"16", 16}, {" 16 ", 16},  {"300", 20},
        {"0x10", 20},  {"-1", 20}, {"16bit", 20}, {"", 20},
    };
    const ptree file = read_registers_file("full.xml");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value ? std::string("\"") + c.value + "\"" : "missing");
        ptree tree = file;
        ptree& registers = tree.get_child("Registers");
        Chip chip;
        // Start from a capacity that is neither the default nor any expected value, so a load
        // that leaves the old capacity in place shows.
        registers.put("<xmlattr>.capacity", "18");
        ASSERT_EQ(chip.load(registers), errcode::success);
        ASSERT_EQ(chip.capacity(), 18);

        if (c.value)
            registers.put("<xmlattr>.capacity", c.value);
        else
            registers.get_child("<xmlattr>").erase("capacity");
        EXPECT_EQ(chip.load(registers), errcode::success);
        EXPECT_EQ(chip.capacity(), c.capacity);
    }
}

// A width the SPI word cannot carry is never taken: what reads the capacity to bound a value
// keeps the one it had.
TEST(KorvanChip, RefusedCapacityKeepsTheLoadedOne)
{
    ptree tree = read_registers_file("full.xml");
    ptree& registers = tree.get_child("Registers");
    Chip chip;
    ASSERT_EQ(chip.load(registers), errcode::success);
    for (const char* capacity : {"21", "64", "255"}) {
        SCOPED_TRACE(capacity);
        registers.put("<xmlattr>.capacity", capacity);
        std::string problem;
        EXPECT_EQ(chip.load(registers, &problem), errcode::wrong_file_format);
        EXPECT_EQ(problem, std::string("capacity ") + capacity +
                               " is more than the 20 data bits of the SPI word");
        EXPECT_EQ(chip.capacity(), 16);
    }
}

// Each file is a complete map with a single defect in one register; loading stops there.
struct BrokenCase {
    const char* file;
    std::size_t failing; // index into the load order
    unsigned failing_command;
};

void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.file; }

class KorvanChipBrokenFile : public ::testing::TestWithParam<BrokenCase> {};

TEST_P(KorvanChipBrokenFile, FailsAtTheDefectKeepingEarlierRegisters)
{
    // Commands of the maps in the broken files, in load order.
    const unsigned commands[REGISTER_COUNT] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14};
    const BrokenCase& c = GetParam();
    const ptree tree = read_registers_file(c.file);
    Chip chip;
    EXPECT_EQ(chip.load(tree.get_child("Registers")), errcode::wrong_file_format);

    for (std::size_t i = 0; i < REGISTER_COUNT; ++i) {
        const Register& reg = *chip.registers[i];
        SCOPED_TRACE(reg.name());
        if (i < c.failing) {
            EXPECT_EQ(reg.command(), commands[i]);
            EXPECT_FALSE(reg.fields().empty());
        } else if (i == c.failing) {
            EXPECT_EQ(reg.command(), c.failing_command);
        } else {
            EXPECT_EQ(reg.command(), UNLOADED);
            EXPECT_TRUE(reg.fields().empty());
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files, KorvanChipBrokenFile,
    ::testing::Values(
        // A missing or unreadable command leaves the register untouched.
        BrokenCase{"missing_command.xml", 4, UNLOADED}, BrokenCase{"hex_command.xml", 12, UNLOADED},
        // int is only looked for under its own tag, never under the member's name.
        BrokenCase{"missing_register.xml", 2, UNLOADED},
        // Field errors come after the command has been stored.
        BrokenCase{"missing_length.xml", 8, 8}, BrokenCase{"missing_name.xml", 9, 9},
        BrokenCase{"bad_length.xml", 10, 10},
        // The parser turns comments and attributes into children, which are not fields.
        BrokenCase{"comment_in_fields.xml", 7, 7}, BrokenCase{"attribute_on_fields.xml", 11, 12}),
    [](const ::testing::TestParamInfo<BrokenCase>& info) {
        std::string name = info.param.file;
        return name.substr(0, name.find('.'));
    });

TEST(KorvanChip, FailedLoadLeavesLaterRegistersAsTheyWere)
{
    const ptree full = read_registers_file("full.xml");
    const ptree broken = read_registers_file("missing_length.xml");
    Chip chip;
    ASSERT_EQ(chip.load(full.get_child("Registers")), errcode::success);
    ASSERT_EQ(chip.load(broken.get_child("Registers")), errcode::wrong_file_format);

    // Before ctr1 the broken file's values, after it those of full.xml.
    EXPECT_EQ(chip.frac.fields(), (Register::Fields{{"FRAC", 20}}));
    EXPECT_EQ(chip.ctr2.command(), 11);
    EXPECT_EQ(chip.ctr2.fields(), (Register::Fields{{"CNT", 16}}));
    EXPECT_EQ(chip.read.command(), 13);
}

// Each row reads the field out of word and writes value into it; other bits must stay.
TEST(KorvanChip, FieldArithmeticKeepsToItsBitsAndToTheWord)
{
    struct Case {
        const char* what;
        Register::FieldSpan span;
        std::uint32_t word;
        std::uint32_t value;
        std::uint32_t maximum;
        std::uint32_t read;
        std::uint32_t written;
    };
    const Case cases[] = {
        {"lowest bits", {0, 4}, 0xABCDE, 0x5, 0xF, 0xE, 0xABCD5},
        {"between neighbours", {4, 8}, 0xABCDE, 0x12, 0xFF, 0xCD, 0xAB12E},
        {"too wide a value is cut", {4, 4}, 0xFFF, 0x1A, 0xF, 0xF, 0xFAF},
        {"too wide a value of zeros", {4, 4}, 0xFFF, 0x10, 0xF, 0xF, 0xF0F},
        {"no bits", {3, 0}, 0xFF, 0x1, 0, 0, 0xFF},
        {"the top bit", {31, 1}, 0x80000001, 0x0, 0x1, 0x1, 0x1},
        {"all but the top bit", {0, 31}, 0xFFFFFFFF, 0x0, 0x7FFFFFFF, 0x7FFFFFFF, 0x80000000},
        {"the whole word", {0, 32}, 0x12345678, 0x9ABCDEF0, 0xFFFFFFFF, 0x12345678, 0x9ABCDEF0},
        {"wider than the word",
         {0, 40},
         0x12345678,
         0xFFFFFFFF,
         0xFFFFFFFF,
         0x12345678,
         0xFFFFFFFF},
        {"as wide as a width goes", {0, 255}, 0x1, 0x2, 0xFFFFFFFF, 0x1, 0x2},
        {"across the word's end", {28, 8}, 0xF1234567, 0xAB, 0xFF, 0xF, 0xB1234567},
        {"past the word's end", {32, 4}, 0xFFFFFFFF, 0x0, 0xF, 0x0, 0xFFFFFFFF},
        {"far past the word's end", {200, 32}, 0x1234, 0xFFFF, 0xFFFFFFFF, 0x0, 0x1234},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.span.maximum(), c.maximum);
        EXPECT_EQ(c.span.value_in(c.word), c.read);
        EXPECT_EQ(c.span.with_value(c.word, c.value), c.written);
    }
}

} // namespace

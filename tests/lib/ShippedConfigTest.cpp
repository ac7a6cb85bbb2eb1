#include <korvan/KorvanChip.hpp>

#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <string>

namespace {

using boost::property_tree::ptree;
using korvan::chip::Chip;
using korvan::chip::Register;
namespace errcode = chip_tools::errcode;

// The register map of the configuration the bench ships with, as the chip defines it.
TEST(ShippedConfig, RegisterMapMatchesTheChip)
{
    ptree tree;
    boost::property_tree::read_xml(std::string(KORVAN_CONFIG_DIR) + "/Stand.xml", tree);
    Chip chip;
    ASSERT_EQ(chip.load(tree.get_child("stand.Registers")), errcode::success);
    EXPECT_EQ(chip.capacity(), 20);
    EXPECT_EQ(chip.word_max(), 0xFFFFFu);

    struct Expected {
        const char* name;
        unsigned command;
        Register::Fields fields;
    };
    // In load order; fields from the least significant end.
    const Expected expected[] = {
        {"ref", 0, {{"R", 20}}},
        {"lfm1", 1, {{"LFM1", 20}}},
        {"int", 2, {{"INT", 20}}},
        {"lfm2", 3, {{"LFM2", 20}}},
        {"frac", 4, {{"FRAC", 20}}},
        {"lfm3", 5, {{"LFM3", 20}}},
        {"mod", 6, {{"MOD", 20}}},
        {"prw", 7, {{"LFMST", 14}, {"PRW", 6}}},
        {"ctr1",
         8,
         {{"RST", 1},
          {"OFF", 2},
          {"PRE", 3},
          {"PDP", 1},
          {"DLY", 2},
          {"OSEL", 5},
          {"AUX45", 1},
          {"PRETM", 1},
          {"FO", 1},
          {"SDM", 2},
          {"DTHE", 1}}},
        {"pra", 9, {{"RST", 1}, {"OFF", 2}, {"PROFEN", 11}, {"PRA", 6}}},
        {"ctr2", 10, {{"CPI1", 3}, {"CPI2", 3}, {"LM", 2}, {"CNT", 12}}},
        {"ctr3", 12, {{"PMT", 2}, {"PMCNT", 14}, {"TST", 4}}},
        {"read", 14, {{"ADDR", 4}}},
    };
    ASSERT_EQ(chip.registers.size(), sizeof(expected) / sizeof(expected[0]));
    for (std::size_t i = 0; i < chip.registers.size(); ++i) {
        const Register& reg = *chip.registers[i];
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(reg.name(), expected[i].name);
        EXPECT_EQ(reg.command(), expected[i].command);
        EXPECT_EQ(reg.fields(), expected[i].fields);
    }
}

} // namespace

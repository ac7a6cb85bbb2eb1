#include <korvan/FrequencyInput.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

using korvan::ExactHz;
using korvan::HzUnit;
using korvan::parse_frequency;
namespace errcode = chip_tools::errcode;

TEST(FrequencyInput, ReadsDecimalsExactly)
{
    struct Row {
        const char* text;
        HzUnit unit;
        ExactHz value;
    };
    const std::vector<Row> rows = {
        {"3012.345678", HzUnit::mhz, {3'012'345'678, 1}},
        {"3.012345678e9", HzUnit::hz, {3'012'345'678, 1}},
        {"3.012345678E+9", HzUnit::hz, {3'012'345'678, 1}},
        {"0.001", HzUnit::hz, {1, 1000}},
        {"0.000001", HzUnit::hz, {1, 1'000'000}},
        {"3000000000.4", HzUnit::hz, {15'000'000'002, 5}},
        {"3000.0000004", HzUnit::mhz, {15'000'000'002, 5}},
        {"9.765625", HzUnit::hz, {625, 64}},
        {"0.009765625", HzUnit::khz, {625, 64}},
        {"122.88", HzUnit::mhz, {122'880'000, 1}},
        {"19.2", HzUnit::mhz, {19'200'000, 1}},
        {"2.6", HzUnit::ghz, {2'600'000'000, 1}},
        {"+10", HzUnit::khz, {10'000, 1}},
        {".5", HzUnit::hz, {1, 2}},
        {"5.", HzUnit::hz, {5, 1}},
        {"0", HzUnit::ghz, {0, 1}},
        {"0e999999999999", HzUnit::hz, {0, 1}},
        {"1000e-9", HzUnit::hz, {1, 1'000'000}},
        // Zeros past a microhertz are no finer digit.
        {"1.000000000000", HzUnit::hz, {1, 1}},
        {"0.00000100000", HzUnit::khz, {1, 1000}},
        {"10000000000000", HzUnit::hz, {10'000'000'000'000, 1}},
        {"9999999999999.999999", HzUnit::hz, {9'999'999'999'999'999'999u, 1'000'000}},
        {"1e13", HzUnit::hz, {10'000'000'000'000, 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        ExactHz value{7, 3};
        std::string problem;
        EXPECT_EQ(parse_frequency(row.text, row.unit, value, &problem), errcode::success)
            << problem;
        EXPECT_EQ(value, row.value) << value.exact_text();
        EXPECT_TRUE(korvan::is_frequency_input(value));
    }
}

TEST(FrequencyInput, RefusesWhatItCannotTakeExactlyAndSaysWhy)
{
    struct Row {
        const char* text;
        HzUnit unit;
        const char* problem;
    };
    const std::vector<Row> rows = {
        {"", HzUnit::hz, "no frequency given"},
        {"0.0000001", HzUnit::hz, "\"0.0000001\" Hz has a digit finer than 1 µHz"},
        {"3000.0000000000001", HzUnit::mhz,
         "\"3000.0000000000001\" MHz has a digit finer than 1 µHz"},
        {"1e-7", HzUnit::hz, "\"1e-7\" Hz has a digit finer than 1 µHz"},
        {"1.0000001", HzUnit::hz, "finer than 1 µHz"},
        {"-1", HzUnit::hz, "\"-1\" Hz is negative: a frequency is at least 0"},
        {"-0", HzUnit::hz, "is negative"},
        {"10000000000000.000001", HzUnit::hz, "is above 10 THz, the largest frequency taken"},
        {"10.0000000000000001", HzUnit::ghz, "has a digit finer than 1 µHz"},
        {"10001", HzUnit::ghz, "\"10001\" GHz is above 10 THz"},
        {"1e999999999999999999999", HzUnit::hz, "is above 10 THz"},
        {"123456789012345678901234567890", HzUnit::hz, "is above 10 THz"},
        {"abc", HzUnit::hz, "\"abc\" Hz is not a decimal number"},
        {"1.2.3", HzUnit::hz, "is not a decimal number"},
        {".", HzUnit::hz, "is not a decimal number"},
        {"1e", HzUnit::hz, "is not a decimal number"},
        {"1e+", HzUnit::hz, "is not a decimal number"},
        {"10 MHz", HzUnit::hz, "is not a decimal number"},
        {" 10", HzUnit::hz, "is not a decimal number"},
        {"0x10", HzUnit::hz, "is not a decimal number"},
        {"nan", HzUnit::hz, "is not a decimal number"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        ExactHz value{7, 3};
        std::string problem;
        EXPECT_EQ(parse_frequency(row.text, row.unit, value, &problem),
                  errcode::incorrect_data_value);
        EXPECT_NE(problem.find(row.problem), std::string::npos) << problem;
        EXPECT_EQ(value, (ExactHz{7, 3})) << "changed on a refusal";
    }
}

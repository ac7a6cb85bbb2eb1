/*
 * Checks bench_service_name() against a table of boards and hosts, comparing the exact name and
 * its size in bytes. The rows cover a missing board, a host with a domain, and names too long for
 * one label.
 */
#include "advertise/BenchService.hpp"

#include <gtest/gtest.h>

namespace {

using korvan::advertise::bench_service_name;
using korvan::advertise::MAX_NAME_BYTES;

struct NameCase {
    const char* label;
    std::string board;
    std::string host;
    std::string expected;
};

std::ostream& operator<<(std::ostream& out, const NameCase& row) { return out << row.label; }

// "Korvan " and these come to 62 bytes: a two-byte "é" after them would end at the 64th.
const std::string LONG_BOARD(55, 'x');

class BenchServiceName : public ::testing::TestWithParam<NameCase> {};

TEST_P(BenchServiceName, SaysBoardAndHostWithinOneLabel)
{
    const NameCase& row = GetParam();
    const std::string name = bench_service_name(row.board, row.host);
    EXPECT_EQ(name, row.expected);
    EXPECT_LE(name.size(), MAX_NAME_BYTES);
}

// "Korvan " takes 7 bytes, so of 80 x's 56 remain to make 63, and the host is dropped altogether.
// The last argument turns each label into a part of the test's name, so labels must be unique and
// use letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Rows, BenchServiceName,
    ::testing::Values(
        NameCase{"simulated", "simulated", "lab1", "Korvan simulated on lab1"},
        NameCase{"port_path", "1-2.3", "lab1", "Korvan 1-2.3 on lab1"},
        NameCase{"host_first_label", "0042", "lab1.example.org", "Korvan 0042 on lab1"},
        NameCase{"no_board", "", "lab1", "Korvan on lab1"},
        NameCase{"cut_to_a_label", std::string(80, 'x'), "lab1", "Korvan " + std::string(56, 'x')},
        NameCase{"cut_before_a_character", LONG_BOARD + "é", "lab1", "Korvan " + LONG_BOARD}),
    [](const ::testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

} // namespace

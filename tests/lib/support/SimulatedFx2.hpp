#pragma once

#include <korvan/Fx2Device.hpp>
#include <korvan/sim/SimulatedBoard.hpp>

#include <boost/property_tree/ptree.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// The configuration element of a used FX2 device that loads the simulator's firmware and
// waits only briefly for it to come back.
inline boost::property_tree::ptree simulated_fx2_config(const std::string& name = "fx2")
{
    boost::property_tree::ptree tree;
    boost::property_tree::ptree& fx2 = tree.put_child(name, {});
    fx2.put("<xmlattr>.IsUsed", 1);
    fx2.put("<xmlattr>.HexfileName", korvan::sim::firmware_path());
    fx2.put("<xmlattr>.RenumerationDelay", 20);
    return tree;
}

// Journal lines that start with prefix, in order.
inline std::vector<std::string> lines_starting(const std::vector<std::string>& journal,
                                               const std::string& prefix)
{
    std::vector<std::string> selected;
    std::copy_if(journal.begin(), journal.end(), std::back_inserter(selected),
                 [&](const std::string& line) { return line.rfind(prefix, 0) == 0; });
    return selected;
}

// The board saw nothing but well-formed exchanges.
inline void expect_no_violations(const korvan::sim::SimulatedBoard& board)
{
    const std::vector<std::string> violations = board.violations();
    EXPECT_TRUE(violations.empty()) << violations.front();
}

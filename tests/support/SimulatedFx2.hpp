#pragma once

#include <chip_tools/ucf_tools/A51_Memory.hpp>
#include <korvan/Fx2Device.hpp>
#include <korvan/sim/SimulatedBoard.hpp>

#include <boost/property_tree/ptree.hpp>
#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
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

// The configuration of a used board named "EvalBoard" whose FX2 loads the simulator's firmware
// and waits pause_ms at most for it to come back: the default pause when pause_ms is 0.
inline boost::property_tree::ptree simulated_board_config(int pause_ms = 20)
{
    boost::property_tree::ptree config;
    boost::property_tree::ptree& element = config.put_child("EvalBoard", {});
    element.put("<xmlattr>.IsUsed", 1);
    element.put("fx2.<xmlattr>.IsUsed", 1);
    element.put("fx2.<xmlattr>.HexfileName", korvan::sim::firmware_path());
    if (pause_ms > 0)
        element.put("fx2.<xmlattr>.RenumerationDelay", pause_ms);
    return config;
}

// When the board comes back after its firmware download, against the default pause of 3 s, and
// how the connect ends.
struct BoardReturn {
    const char* what;
    std::chrono::milliseconds back_after;
    bool returns;
    chip_tools::errcode::errcode_t expected;
};

inline std::vector<BoardReturn> board_returns()
{
    using std::chrono::milliseconds;
    using namespace chip_tools::errcode;
    return {{"after 50 ms", milliseconds(50), true, success},
            {"after 1 s", milliseconds(1000), true, success},
            {"after 2.9 s", milliseconds(2900), true, success},
            {"never", milliseconds(0), false, couldnt_connect}};
}

// The shipped bench configuration with its FX2 pointed at the simulator's firmware and a short
// re-enumeration pause.
inline boost::property_tree::ptree simulated_stand_config()
{
    boost::property_tree::ptree tree;
    boost::property_tree::read_xml(std::string(KORVAN_CONFIG_DIR) + "/Stand.xml", tree);
    tree.put("stand.EvalBoard.fx2.<xmlattr>.HexfileName", korvan::sim::firmware_path());
    tree.put("stand.EvalBoard.fx2.<xmlattr>.RenumerationDelay", 20);
    return tree;
}

// The bulk exchanges of a board's connect: the firmware-id question that tells the board is back
// running its firmware, then the start-up pin sequence (direct mode off, chip powered down).
inline std::vector<std::string> board_connect_exchanges()
{
    return {"bulk out 01: 01",    "bulk in 81: 1",      "bulk out 01: 06 01", "bulk out 01: 06 00",
            "bulk out 01: 07 01", "bulk out 01: 07 00", "bulk out 01: 07 01"};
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

// The firmware-load transfers the simulator's image must produce, one per record.
inline std::vector<std::string> firmware_records()
{
    chip_tools::ucf_tools::A51HexReader image;
    EXPECT_EQ(image.open(korvan::sim::firmware_path()), chip_tools::errcode::success);
    std::vector<std::string> lines;
    char text[32];
    for (const auto& [address, bytes] : image) {
        std::snprintf(text, sizeof text, "control 40 a0 %04x 0000:", address);
        std::string line = text;
        for (unsigned char byte : bytes) {
            std::snprintf(text, sizeof text, " %02x", byte);
            line += text;
        }
        lines.push_back(line);
    }
    return lines;
}

// The journal without the looks that found the board still on its way out: for a moment after the
// download the old device may still be on the bus, and a look at it opens it and closes it
// again without claiming it. How many such looks a connect makes depends on timing alone.
inline std::vector<std::string>
without_looks_at_the_departing_board(std::vector<std::string> journal)
{
    const auto download_end = std::find(journal.begin(), journal.end(), "close");
    if (download_end == journal.end())
        return journal;
    auto look = download_end + 1;
    while (look != journal.end() && look->rfind("open ", 0) == 0) {
        const auto closed = std::find(look, journal.end(), "close");
        const bool claimed = std::find(look, closed, "claim_interface 0") != closed;
        if (closed == journal.end() || claimed)
            break;
        look = journal.erase(look, closed + 1);
    }
    return journal;
}

// Every call a successful connect makes: open and configure, download with the 8051 held,
// release and close, then open and configure the board that came back; opened is how the board
// is opened both times ("open at 1-2" for a board chosen by port path or serial).
inline std::vector<std::string> connect_journal(const std::string& opened = "open 04b4:8613")
{
    const std::vector<std::string> open_and_configure = {opened, "reset_device",
                                                         "set_configuration 1", "claim_interface 0",
                                                         "set_interface_alt_setting 0 0"};
    std::vector<std::string> journal = open_and_configure;
    journal.push_back("control 40 a0 e600 0000: 01");
    const std::vector<std::string> records = firmware_records();
    journal.insert(journal.end(), records.begin(), records.end());
    journal.push_back("control 40 a0 e600 0000: 00");
    journal.push_back("release_interface 0");
    journal.push_back("close");
    journal.insert(journal.end(), open_and_configure.begin(), open_and_configure.end());
    return journal;
}

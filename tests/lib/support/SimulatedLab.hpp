#pragma once

#include "support/CollectingMessager.hpp"
#include "support/RecordingLab.hpp"

#include <korvan/Stand.hpp>
#include <korvan/sim/SimulatedBench.hpp>

#include <boost/property_tree/xml_parser.hpp>
#include <gtest/gtest.h>

#include <string>

// The whole bench, configured from the shipped file pointed at a simulated lab whose
// instruments record what they receive; the test edits config before connect().
struct SimulatedLab : ::testing::Test {
    korvan::sim::SimulatedBench lab;
    korvan::Stand& stand = *korvan::Stand::instance();
    boost::property_tree::ptree config;

    SimulatedLab()
    {
        boost::property_tree::read_xml(std::string(KORVAN_CONFIG_DIR) + "/Stand.xml", config);
        lab.configure(config);
        record_instruments(lab);
        stand.board.set_usb_backend(lab.board());
    }

    ~SimulatedLab() override { stand.disconnect(); }

    void connect()
    {
        ASSERT_EQ(stand.configure(config), chip_tools::errcode::success);
        ASSERT_EQ(stand.connect(), chip_tools::errcode::success);
    }

    // The bench's own log, emptied: the bench outlives the test, so the log is never
    // destroyed, and attaching it brings the bench's lines here whatever an earlier test
    // attached. The other agents write to the global log.
    CollectingMessager& bench_log(chip_tools::Messager::Verbosity verbosity)
    {
        static CollectingMessager& log = *new CollectingMessager;
        log.lines.clear();
        log.set_verbosity(verbosity);
        stand.set_personal_messager(log);
        return log;
    }
};

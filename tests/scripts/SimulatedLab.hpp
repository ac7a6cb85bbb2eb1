#pragma once

#include "setup/BenchConfigurations.hpp"

#include <korvan/Stand.hpp>
#include <korvan/sim/SimulatedBench.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

// The bench singleton configured from the shipped configuration and connected to a simulated
// lab of its own; disconnected again when the test ends.
class SimulatedLab {
public:
    SimulatedLab()
    {
        korvan::Stand& bench = stand();
        EXPECT_EQ(korvan::controller::simulated_configuration(shipped_config(), lab_)(bench),
                  chip_tools::errcode::success);
        EXPECT_EQ(bench.connect(), chip_tools::errcode::success);
    }

    ~SimulatedLab() { stand().disconnect(); }

    SimulatedLab(const SimulatedLab&) = delete;
    SimulatedLab& operator=(const SimulatedLab&) = delete;

    static std::string shipped_config() { return std::string(KORVAN_CONFIG_DIR) + "/Stand.xml"; }
    static korvan::Stand& stand() { return *korvan::Stand::instance(); }
    korvan::sim::SimulatedBench& lab() { return *lab_; }
    korvan::sim::SimulatedChip& chip() { return lab_->chip(); }

private:
    std::shared_ptr<korvan::sim::SimulatedBench> lab_ =
        std::make_shared<korvan::sim::SimulatedBench>();
};

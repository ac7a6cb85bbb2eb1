#pragma once

#include "setup/BenchConfigurations.hpp"

#include <korvan/Stand.hpp>
#include <korvan/sim/SimulatedBench.hpp>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

// The simulated lab behind connected_bench().
inline const std::shared_ptr<korvan::sim::SimulatedBench>& bench_lab()
{
    static const auto lab = std::make_shared<korvan::sim::SimulatedBench>();
    return lab;
}

// The bench singleton connected once, from the shipped configuration, to a simulated lab
// whose board answers at once.
inline korvan::Stand& connected_bench()
{
    static korvan::Stand& stand = []() -> korvan::Stand& {
        korvan::Stand& bench = *korvan::Stand::instance();
        const auto configure = korvan::controller::simulated_configuration(
            std::string(KORVAN_CONFIG_DIR) + "/Stand.xml", bench_lab());
        if (configure(bench) != chip_tools::errcode::success ||
            bench.connect() != chip_tools::errcode::success) {
            std::cerr << "the simulated bench did not connect\n";
            std::exit(1);
        }
        return bench;
    }();
    return stand;
}

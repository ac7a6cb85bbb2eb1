#pragma once

#include <korvan/Fx2Device.hpp>
#include <korvan/sim/SimulatedBoard.hpp>
#include <korvan/sim/SimulatedGenerator.hpp>
#include <korvan/sim/SimulatedMultimeter.hpp>

#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <memory>

namespace korvan::sim {

// The whole simulated lab: the board with the chip behind it, and the two instruments on
// loopback as SCPI instruments, the generator feeding the chip's reference and the multimeter
// measuring it.
class SimulatedBench {
public:
    // How long the simulated FX2 stays off the bus after the firmware download: it is back by
    // the host's first look, so that a start with the lab waits for nothing.
    static constexpr std::chrono::milliseconds RENUMERATION_DELAY = fx2::CypressFx2::FIRST_LOOK;

    SimulatedBench();

    // Points a parsed bench configuration at this lab: the firmware image of the simulator, a
    // re-enumeration pause just longer than the board's, and both instruments on their
    // loopback ports, used. The board's USB backend is injected separately (board()).
    void configure(boost::property_tree::ptree& config) const;

    const std::shared_ptr<SimulatedBoard>& board() const;
    SimulatedChip& chip();
    SimulatedGenerator& generator();
    SimulatedMultimeter& multimeter();

private:
    std::shared_ptr<SimulatedBoard> board_;
    SimulatedGenerator generator_;
    SimulatedMultimeter multimeter_;
};

} // namespace korvan::sim

#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>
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
// measuring it. As a real lab is, it starts with the generator's output off: the chip has no
// reference until a script or the window switches it on.
class SimulatedBench {
public:
    // How long the simulated FX2 stays off the bus after the firmware download: it is back by
    // the host's first look, so that a start with the lab waits for nothing.
    static constexpr std::chrono::milliseconds RENUMERATION_DELAY = fx2::CypressFx2::FIRST_LOOK;

    SimulatedBench();

    // Points a parsed bench configuration at this lab: the firmware image of the simulator, a
    // re-enumeration pause just longer than the board's, and both instruments on their
    // loopback ports, used. The chip takes the configuration's plan limits and register map,
    // by which it locks; when they do not read the tree is pointed all the same and the call
    // fails with the chip as it was (the bench refuses such a configuration too, saying why).
    // The board's USB backend is injected separately (board()).
    chip_tools::errcode::errcode_t configure(boost::property_tree::ptree& config);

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

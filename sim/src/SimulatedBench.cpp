#include <korvan/sim/SimulatedBench.hpp>

#include <string>

namespace korvan::sim {

namespace {

constexpr const char* LOOPBACK = "127.0.0.1";
// The host must wait a little longer than the board stays away, or it finds no device yet.
constexpr std::chrono::milliseconds RENUMERATION_MARGIN{50};

std::shared_ptr<SimulatedBoard> make_board()
{
    auto board = std::make_shared<SimulatedBoard>();
    board->set_renumeration_delay(SimulatedBench::RENUMERATION_DELAY);
    // A lab runs for hours; a journal of every transfer would only grow.
    board->set_journal_enabled(false);
    return board;
}

void point_at(boost::property_tree::ptree& config, const std::string& device, std::uint16_t port)
{
    config.put("stand." + device + ".Address", LOOPBACK);
    config.put("stand." + device + ".Port", port);
    config.put("stand." + device + ".<xmlattr>.IsUsed", 1);
}

} // namespace

SimulatedBench::SimulatedBench()
    : board_(make_board()), generator_(board_->chip(), Dialect::scpi),
      multimeter_(board_->chip(), Dialect::scpi)
{
}

chip_tools::errcode::errcode_t SimulatedBench::configure(boost::property_tree::ptree& config)
{
    config.put("stand.EvalBoard.fx2.<xmlattr>.HexfileName", firmware_path());
    config.put("stand.EvalBoard.fx2.<xmlattr>.RenumerationDelay",
               (RENUMERATION_DELAY + RENUMERATION_MARGIN).count());
    point_at(config, "AgilentGenerator", generator_.port());
    point_at(config, "KeithleyMultimeter", multimeter_.port());
    return chip().configure(config);
}

const std::shared_ptr<SimulatedBoard>& SimulatedBench::board() const { return board_; }

SimulatedChip& SimulatedBench::chip() { return board_->chip(); }

SimulatedGenerator& SimulatedBench::generator() { return generator_; }

SimulatedMultimeter& SimulatedBench::multimeter() { return multimeter_; }

} // namespace korvan::sim

// How long connecting the board takes when the FX2 comes back 500 ms after its firmware
// download, with the default pause allowed (3 s): the board is looked for again and again, so
// the connect ends soon after it is back instead of after the whole pause.

#include <korvan/EvalBoard.hpp>
#include <korvan/sim/SimulatedBoard.hpp>

#include <benchmark/benchmark.h>
#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <memory>

namespace {

void connect_board_back_after_500ms(benchmark::State& state)
{
    boost::property_tree::ptree config;
    config.put("EvalBoard.<xmlattr>.IsUsed", 1);
    config.put("EvalBoard.fx2.<xmlattr>.IsUsed", 1);
    config.put("EvalBoard.fx2.<xmlattr>.HexfileName", korvan::sim::firmware_path());
    for (auto _ : state) {
        auto sim = std::make_shared<korvan::sim::SimulatedBoard>();
        sim->set_renumeration_delay(std::chrono::milliseconds(500));
        korvan::EvalBoard board("EvalBoard");
        board.set_usb_backend(sim);
        if (board.initialize(config) != chip_tools::errcode::success ||
            board.connect() != chip_tools::errcode::success)
            state.SkipWithError("the board did not connect");
        board.disconnect();
    }
}
BENCHMARK(connect_board_back_after_500ms)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5)
    ->UseRealTime();

} // namespace

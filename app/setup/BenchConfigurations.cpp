#include "setup/BenchConfigurations.hpp"

#include <korvan/Stand.hpp>
#include <korvan/sim/SimulatedBench.hpp>

#include <utility>

namespace korvan::controller {

BenchConfiguration configuration_file(const std::string& path)
{
    return [path](korvan::Stand& stand) { return stand.configure(path); };
}

BenchConfiguration simulated_configuration(const std::string& path,
                                           std::shared_ptr<korvan::sim::SimulatedBench> lab)
{
    return [path, lab = std::move(lab)](korvan::Stand& stand) {
        boost::property_tree::ptree tree;
        if (const chip_tools::errcode::errcode_t code = stand.load_configuration(path, tree))
            return code;
        lab->configure(tree);
        stand.board.set_usb_backend(lab->board());
        return stand.configure(tree);
    };
}

} // namespace korvan::controller

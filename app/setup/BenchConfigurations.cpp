#include "setup/BenchConfigurations.hpp"

#include <korvan/Stand.hpp>
#include <korvan/sim/SimulatedBench.hpp>

#include <utility>

namespace korvan::controller {

BenchConfiguration configuration_file(const std::string& path, ConfigurationEdit edit)
{
    if (!edit)
        return [path](korvan::Stand& stand) { return stand.configure(path); };
    return [path, edit = std::move(edit)](korvan::Stand& stand) {
        boost::property_tree::ptree tree;
        if (const chip_tools::errcode::errcode_t code = stand.load_configuration(path, tree))
            return code;
        edit(tree);
        return stand.configure(tree);
    };
}

BenchConfiguration simulated_configuration(const std::string& path,
                                           std::shared_ptr<korvan::sim::SimulatedBench> lab,
                                           ConfigurationEdit edit)
{
    return [path, lab = std::move(lab), edit = std::move(edit)](korvan::Stand& stand) {
        boost::property_tree::ptree tree;
        if (const chip_tools::errcode::errcode_t code = stand.load_configuration(path, tree))
            return code;
        if (edit)
            edit(tree);
        // A tree the lab's chip cannot read the bench refuses as well, and says why: its
        // verdict comes first.
        const chip_tools::errcode::errcode_t lab_code = lab->configure(tree);
        stand.board.set_usb_backend(lab->board());
        if (const chip_tools::errcode::errcode_t code = stand.configure(tree))
            return code;
        return lab_code;
    };
}

} // namespace korvan::controller

#pragma once

#include "setup/BenchConfigurations.hpp"
#include "setup/FileOwners.hpp"
#include "setup/WarningSink.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace korvan::controller {

// Which bench configuration file a program uses, and where it looked.
struct ConfigLookup {
    // A place that held a file the lookup would not use, and why.
    struct PassedOver {
        std::string place;
        std::string why;
    };

    // The file to read; empty when nothing was found.
    std::string chosen;
    // Every place looked at, in order.
    std::vector<std::string> tried;
    // Whether chosen is the file the command line named.
    bool given = false;
    // The files refused on the way, in the order tried.
    std::vector<PassedOver> passed_over;
    // What the user is told before the bench starts: the files passed over when another was
    // found, and a given file that other users can change. Empty when nothing was found:
    // the failure names the places tried, with why each file found was refused.
    std::vector<std::string> warnings;

    bool found() const { return !chosen.empty(); }
};

// An environment variable's value; nullopt when it is not set.
using Environment = std::function<std::optional<std::string>(const std::string& name)>;
// Whether there is a file at path to be read as a configuration.
using FileExists = std::function<bool(const std::string& path)>;

// A file given on the command line is used as it is, there or not, so that its failure names
// it; one that other users can write to comes with a warning. Otherwise the first that exists
// and can be trusted (see why_untrusted) of: ../config/Stand.xml relative to the working
// folder (a bench checkout), $XDG_CONFIG_HOME/korvan/Stand.xml (the user's own;
// $HOME/.config when the variable is unset, empty or relative) and installed (the packaged
// default). A file that cannot be trusted is passed over, so that a file planted in a shared
// folder such as /tmp leaves the user with their own or the packaged one.
ConfigLookup find_configuration(const std::optional<std::string>& given,
                                const Environment& environment, const std::string& installed,
                                const FileExists& exists, const FileOwners& owners);

// The same for this process: its environment, the installed default and the files on disk.
ConfigLookup find_configuration(const std::optional<std::string>& given);

// A regular file, or a link to one; a folder in its place does not count.
bool is_configuration_file(const std::string& path);

// The default configuration the install puts under its data folder: the one beside this
// program when there is one (an installed package, whatever the build's prefix), else the
// build's configured data folder.
std::string installed_configuration();

// The bench configured from the chosen file (on the simulated lab, when there is one), or,
// when none was found, a configuration that fails with the places tried as its problem. The
// lookup's warnings go to warn as it runs. The firmware file it leads to is judged at each
// connect as the configuration was: refused, for a configuration found, when it cannot be
// trusted; used, for one given, with a warning the first time other users can write to it.
// On a simulated lab the board takes the simulator's own image, which is not judged.
BenchConfiguration looked_up_configuration(const ConfigLookup& lookup,
                                           std::shared_ptr<korvan::sim::SimulatedBench> lab,
                                           ConfigurationEdit edit = {}, WarningSink warn = {},
                                           FileOwners owners = FileOwners::system());

} // namespace korvan::controller

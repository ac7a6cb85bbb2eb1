#include "setup/ConfigLookup.hpp"

#include <korvan/Stand.hpp>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace korvan::controller {

namespace {

const char* const BENCH_CHECKOUT_CONFIG = "../config/Stand.xml";

// The XDG base directory rules: a value that is empty or not absolute counts as unset.
std::optional<std::filesystem::path> user_config_folder(const Environment& environment)
{
    const std::optional<std::string> xdg = environment("XDG_CONFIG_HOME");
    if (xdg && std::filesystem::path(*xdg).is_absolute())
        return std::filesystem::path(*xdg);
    const std::optional<std::string> home = environment("HOME");
    if (home && !home->empty())
        return std::filesystem::path(*home) / ".config";
    return std::nullopt;
}

} // namespace

ConfigLookup find_configuration(const std::optional<std::string>& given,
                                const Environment& environment, const std::string& installed,
                                const FileExists& exists)
{
    ConfigLookup lookup;
    if (given) {
        lookup.chosen = *given;
        lookup.tried.push_back(*given);
        return lookup;
    }

    std::vector<std::string> candidates{BENCH_CHECKOUT_CONFIG};
    if (const auto folder = user_config_folder(environment))
        candidates.push_back((*folder / "korvan" / "Stand.xml").string());
    if (!installed.empty())
        candidates.push_back(installed);

    for (const std::string& candidate : candidates) {
        lookup.tried.push_back(candidate);
        if (exists(candidate)) {
            lookup.chosen = candidate;
            break;
        }
    }
    return lookup;
}

ConfigLookup find_configuration(const std::optional<std::string>& given)
{
    const Environment environment = [](const std::string& name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name.c_str()))
            return std::string(value);
        return std::nullopt;
    };
    return find_configuration(given, environment, installed_configuration(), is_configuration_file);
}

bool is_configuration_file(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::string installed_configuration()
{
    namespace fs = std::filesystem;
    const fs::path below_datadir = fs::path("korvan") / "Stand.xml";
    std::error_code error;
    const fs::path program = fs::read_symlink("/proc/self/exe", error);
    if (!error) {
        const fs::path beside =
            (program.parent_path() / KORVAN_DATADIR_FROM_BINDIR / below_datadir).lexically_normal();
        if (is_configuration_file(beside.string()))
            return beside.string();
    }
    return (fs::path(KORVAN_DATADIR) / below_datadir).string();
}

BenchConfiguration looked_up_configuration(const ConfigLookup& lookup,
                                           std::shared_ptr<korvan::sim::SimulatedBench> lab,
                                           ConfigurationEdit edit)
{
    if (!lookup.found())
        return [tried = lookup.tried](korvan::Stand& stand) {
            return stand.report_missing_configuration(tried);
        };
    if (lab)
        return simulated_configuration(lookup.chosen, std::move(lab), std::move(edit));
    return configuration_file(lookup.chosen, std::move(edit));
}

} // namespace korvan::controller

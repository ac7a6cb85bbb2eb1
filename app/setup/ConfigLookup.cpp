#include "setup/ConfigLookup.hpp"

#include "setup/FileTrust.hpp"

#include <korvan/Stand.hpp>

#include <atomic>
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

// A file as a warning names it: absolute, as the working folder makes it.
std::string shown(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::absolute(path, ignored).lexically_normal().string();
}

// The places as a failure lists them, each refused file with why.
std::vector<std::string> places_tried(const ConfigLookup& lookup)
{
    std::vector<std::string> places = lookup.tried;
    for (const ConfigLookup::PassedOver& refused : lookup.passed_over)
        for (std::string& place : places)
            if (place == refused.place)
                place += " (not used: " + refused.why + ")";
    return places;
}

// How the firmware file of the configuration looked up is judged at each connect.
korvan::fx2::CypressFx2::FirmwareCheck firmware_check(const ConfigLookup& lookup, WarningSink warn,
                                                      FileOwners owners)
{
    if (!lookup.given)
        return [owners](const std::string& path) { return why_untrusted(path, owners); };
    // Once a configuration: a window that reconnects would otherwise say it again each time.
    auto warned = std::make_shared<std::atomic<bool>>(false);
    return [owners, warn, warned](const std::string& path) {
        const std::string why = why_exposed(path, owners);
        if (warn && !why.empty() && !warned->exchange(true))
            warn("using the firmware file " + shown(path) + ", although " + why);
        return std::string();
    };
}

} // namespace

ConfigLookup find_configuration(const std::optional<std::string>& given,
                                const Environment& environment, const std::string& installed,
                                const FileExists& exists, const FileOwners& owners)
{
    ConfigLookup lookup;
    if (given) {
        lookup.chosen = *given;
        lookup.tried.push_back(*given);
        lookup.given = true;
        if (exists(*given))
            if (const std::string why = why_exposed(*given, owners); !why.empty())
                lookup.warnings.push_back("using " + shown(*given) + ", although " + why);
        return lookup;
    }

    std::vector<std::string> candidates{BENCH_CHECKOUT_CONFIG};
    if (const auto folder = user_config_folder(environment))
        candidates.push_back((*folder / "korvan" / "Stand.xml").string());
    if (!installed.empty())
        candidates.push_back(installed);

    for (const std::string& candidate : candidates) {
        lookup.tried.push_back(candidate);
        if (!exists(candidate))
            continue;
        if (const std::string why = why_untrusted(candidate, owners); !why.empty()) {
            lookup.passed_over.push_back({candidate, why});
            continue;
        }
        lookup.chosen = candidate;
        break;
    }
    if (lookup.found())
        for (const ConfigLookup::PassedOver& refused : lookup.passed_over)
            lookup.warnings.push_back("not using " + shown(refused.place) + ": " + refused.why);
    return lookup;
}

ConfigLookup find_configuration(const std::optional<std::string>& given)
{
    const Environment environment = [](const std::string& name) -> std::optional<std::string> {
        if (const char* value = std::getenv(name.c_str()))
            return std::string(value);
        return std::nullopt;
    };
    return find_configuration(given, environment, installed_configuration(), is_configuration_file,
                              FileOwners::system());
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
                                           ConfigurationEdit edit, WarningSink warn,
                                           FileOwners owners)
{
    if (!lookup.found())
        return [tried = places_tried(lookup)](korvan::Stand& stand) {
            return stand.report_missing_configuration(tried);
        };
    // The simulated board takes the simulator's own image, which reaches no hardware.
    korvan::fx2::CypressFx2::FirmwareCheck check;
    if (!lab)
        check = firmware_check(lookup, warn, std::move(owners));
    BenchConfiguration configuration =
        lab ? simulated_configuration(lookup.chosen, std::move(lab), std::move(edit))
            : configuration_file(lookup.chosen, std::move(edit));
    return [configuration = std::move(configuration), warnings = lookup.warnings, warn,
            check = std::move(check)](korvan::Stand& stand) {
        if (warn)
            for (const std::string& warning : warnings)
                warn(warning);
        if (const chip_tools::errcode::errcode_t code = configuration(stand))
            return code;
        // After the configuration, which clears any check of a configuration before it.
        stand.board.set_firmware_check(check);
        return chip_tools::errcode::success;
    };
}

} // namespace korvan::controller

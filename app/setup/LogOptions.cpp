#include "setup/LogOptions.hpp"

#include <utility>

namespace korvan::controller {

namespace {

using Verbosity = chip_tools::Messager::Verbosity;

const std::pair<const char*, Verbosity> LEVELS[] = {{"error", Verbosity::error},
                                                    {"warning", Verbosity::warning},
                                                    {"info", Verbosity::info},
                                                    {"debug", Verbosity::debug}};

} // namespace

std::optional<Verbosity> parse_log_level(const std::string& text)
{
    for (const auto& [name, verbosity] : LEVELS)
        if (text == name)
            return verbosity;
    return std::nullopt;
}

std::string log_level_refusal(const std::string& text)
{
    return "--log-level takes " + LOG_LEVELS + ", not \"" + text + "\"";
}

std::vector<OptionParser::Option> log_options()
{
    return {{"--log", ""}, {"--log-level", LOG_LEVELS}};
}

std::optional<std::string> read_log_options(const OptionParser::Parsed& parsed, LogOptions& log)
{
    if (const std::optional<std::string> level = parsed.value("--log-level")) {
        const std::optional<Verbosity> verbosity = parse_log_level(*level);
        if (!verbosity)
            return log_level_refusal(*level);
        log.level = *verbosity;
    }
    log.on = parsed.has("--log") || parsed.has("--log-level");
    return std::nullopt;
}

} // namespace korvan::controller

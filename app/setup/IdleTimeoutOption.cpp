#include "setup/IdleTimeoutOption.hpp"

namespace korvan::controller {

namespace {

// A week: longer is never in practice, and the milliseconds stay far inside their type.
constexpr unsigned long MAX_SECONDS = 7UL * 24 * 3600;

} // namespace

OptionParser::Option idle_timeout_option() { return {"--idle-timeout", "SECONDS"}; }

std::optional<std::string> read_idle_timeout(const OptionParser::Parsed& parsed,
                                             std::chrono::milliseconds& timeout)
{
    const std::optional<std::string> text = parsed.value("--idle-timeout");
    if (!text)
        return std::nullopt;
    if (text->empty() || text->find_first_not_of("0123456789") != std::string::npos ||
        text->size() > 6 || std::stoul(*text) > MAX_SECONDS)
        return "--idle-timeout takes whole seconds, 0 to " + std::to_string(MAX_SECONDS) +
               ", not \"" + *text + "\"";
    timeout = std::chrono::seconds(std::stoul(*text));
    return std::nullopt;
}

} // namespace korvan::controller

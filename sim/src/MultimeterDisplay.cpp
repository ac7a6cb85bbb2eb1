#include "MultimeterDisplay.hpp"

#include "KeptSettings.hpp"

#include <chip_tools/scpi/Parameters.hpp>

#include <optional>
#include <string_view>
#include <utility>

namespace korvan::sim {

namespace scpi = chip_tools::scpi;

namespace {

constexpr scpi::Suffix SECONDS[] = {{"S", 1.0}, {"MS", 1e-3}};

// The text of a string parameter, 'in single' or "double" quotes, the quote doubled inside it
// standing for one; nothing when it is no string.
std::optional<std::string> string_data(std::string_view parameter)
{
    if (parameter.size() < 2 || (parameter.front() != '\'' && parameter.front() != '"') ||
        parameter.back() != parameter.front())
        return std::nullopt;
    const char quote = parameter.front();
    const std::string_view inside = parameter.substr(1, parameter.size() - 2);
    std::string text;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        if (inside[i] == quote) {
            if (i + 1 == inside.size() || inside[i + 1] != quote)
                return std::nullopt;
            ++i;
        }
        text.push_back(inside[i]);
    }
    return text;
}

// text as string response data: in double quotes, those inside doubled.
std::string string_response(const std::string& text)
{
    std::string reply = "\"";
    for (const char c : text) {
        reply.push_back(c);
        if (c == '"')
            reply.push_back(c);
    }
    return reply + "\"";
}

} // namespace

void MultimeterDisplay::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    settings_ = Settings();
}

void MultimeterDisplay::add_commands(scpi::CommandTree& tree)
{
    KeptSettings(tree, mutex_).add_switch("DISPlay[:WINDow]:TEXT:STATe", settings_.text_shown);
    tree.add("DISPlay[:WINDow]:TEXT:DATA", scpi::ONE_PARAMETER, [this](scpi::Call& call) {
        std::optional<std::string> text = string_data(call.parameter(0));
        if (!text)
            return call.fail(scpi::Error::data_type);
        if (text->size() > MESSAGE_CHARACTERS)
            return call.fail(scpi::Error::data_out_of_range, "at most 12 characters");
        std::lock_guard<std::mutex> lock(mutex_);
        settings_.text = std::move(*text);
    });
    tree.add("DISPlay[:WINDow]:TEXT:DATA?", scpi::NO_PARAMETER, [this](scpi::Call& call) {
        std::lock_guard<std::mutex> lock(mutex_);
        call.reply(string_response(settings_.text));
    });
    tree.add("SYSTem:BEEPer[:IMMediate]", {2, 2}, [](scpi::Call& call) {
        double hertz = 0.0;
        double seconds = 0.0;
        if (call.fail_if(scpi::parse_number(call.parameter(0), scpi::HERTZ, hertz)) ||
            call.fail_if(scpi::parse_number(call.parameter(1), SECONDS, seconds)))
            return;
        if (hertz < MIN_BEEP_HZ || hertz > MAX_BEEP_HZ || seconds < 0.0 || seconds > MAX_BEEP_S)
            call.fail(scpi::Error::data_out_of_range);
    });
}

} // namespace korvan::sim

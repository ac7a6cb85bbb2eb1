#include "setup/OptionParser.hpp"

#include <algorithm>
#include <utility>

namespace korvan::controller {

namespace {

const std::string END_OF_OPTIONS = "--";

bool looks_like_option(const std::string& argument)
{
    return argument.size() > 1 && argument.front() == '-';
}

OptionParser::Parsed refuse(const std::string& why)
{
    OptionParser::Parsed parsed;
    parsed.action = OptionParser::Parsed::Action::refused;
    parsed.refusal = why;
    return parsed;
}

} // namespace

bool OptionParser::Parsed::has(const std::string& name) const { return given.count(name) != 0; }

std::optional<std::string> OptionParser::Parsed::value(const std::string& name) const
{
    const auto found = given.find(name);
    if (found == given.end())
        return std::nullopt;
    return found->second;
}

OptionParser::OptionParser(std::vector<Option> options) : options_(std::move(options))
{
    // Known, so that one given a value is refused as any flag is.
    options_.insert(options_.end(), {{"--help", ""}, {"-h", ""}, {"--version", ""}});
}

const OptionParser::Option* OptionParser::find(const std::string& name) const
{
    const auto found = std::find_if(options_.begin(), options_.end(),
                                    [&name](const Option& option) { return option.name == name; });
    return found == options_.end() ? nullptr : &*found;
}

OptionParser::Parsed OptionParser::parse(int argc, const char* const argv[]) const
{
    const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    for (const std::string& argument : arguments) {
        if (argument == END_OF_OPTIONS)
            break;
        Parsed asked;
        if (argument == "--help" || argument == "-h")
            asked.action = Parsed::Action::help;
        else if (argument == "--version")
            asked.action = Parsed::Action::version;
        else
            continue;
        return asked;
    }

    Parsed parsed;
    bool options_ended = false;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const std::string& argument = arguments[index];
        if (options_ended || !looks_like_option(argument)) {
            parsed.operands.push_back(argument);
            continue;
        }
        if (argument == END_OF_OPTIONS) {
            options_ended = true;
            continue;
        }
        // Only a long option carries its value after "=": "-x=1" is the option "-x=1".
        const bool is_long = argument.compare(0, 2, "--") == 0;
        const std::size_t equals = is_long ? argument.find('=') : std::string::npos;
        const std::string name = argument.substr(0, equals);
        const Option* option = find(name);
        if (!option)
            return refuse("unknown option " + name);
        std::optional<std::string> value;
        if (equals != std::string::npos)
            value = argument.substr(equals + 1);
        if (option->value.empty()) {
            if (value)
                return refuse(name + " takes no value");
            parsed.given[name].clear();
            continue;
        }
        if (!value && index + 1 < arguments.size())
            value = arguments[++index];
        if (!value || value->empty())
            return refuse(name + " needs " + option->value);
        parsed.given[name] = *value;
    }
    return parsed;
}

} // namespace korvan::controller

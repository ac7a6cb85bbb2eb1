#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace korvan::controller {

// The command-line grammar of the headless programs: long options as "--name value" or
// "--name=value", anywhere among the operands, until a "--" after which every argument is an
// operand. --help (or -h) and --version before a "--" win over everything else. Any other
// argument starting with "-", "-" alone aside, is an unknown option.
class OptionParser {
public:
    // One option, declared as data.
    struct Option {
        // With its dashes: "--config".
        std::string name;
        // What its value is, for the refusal "<name> needs <value>" when none is given (or an
        // empty one); empty for a flag, which takes no value.
        std::string value;
    };

    // What a command line said.
    struct Parsed {
        enum class Action { proceed, help, version, refused };
        Action action = Action::proceed;
        // Why the command line was refused, for refused.
        std::string refusal;
        // The options given, by name, a flag's value empty; the last of one given twice wins.
        std::map<std::string, std::string> given;
        // The arguments that are no option nor an option's value, in order.
        std::vector<std::string> operands;

        bool has(const std::string& name) const;
        // Nothing when the option was not given.
        std::optional<std::string> value(const std::string& name) const;
    };

    explicit OptionParser(std::vector<Option> options);

    // argv[0] is the program, as main has it.
    Parsed parse(int argc, const char* const argv[]) const;

private:
    // Null for an option not declared.
    const Option* find(const std::string& name) const;

    std::vector<Option> options_;
};

// A program's options with their Action set to help, version or usage_error (with the
// refusal as its error) as the parser found; nothing when the program goes on to read them.
template <typename Options> std::optional<Options> answered(const OptionParser::Parsed& parsed)
{
    Options options;
    switch (parsed.action) {
    case OptionParser::Parsed::Action::proceed:
        return std::nullopt;
    case OptionParser::Parsed::Action::help:
        options.action = Options::Action::help;
        break;
    case OptionParser::Parsed::Action::version:
        options.action = Options::Action::version;
        break;
    case OptionParser::Parsed::Action::refused:
        options.action = Options::Action::usage_error;
        options.error = parsed.refusal;
        break;
    }
    return options;
}

// A program's options refused for why.
template <typename Options> Options refused(const std::string& why)
{
    Options options;
    options.action = Options::Action::usage_error;
    options.error = why;
    return options;
}

} // namespace korvan::controller

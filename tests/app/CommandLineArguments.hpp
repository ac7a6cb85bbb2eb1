#pragma once

#include <string>
#include <vector>

// A command line for a parse function as main hands it over, the program's name first, and
// its arguments bracketed for a test's trace.
template <typename Parse>
auto parse_arguments(const Parse& parse, const std::vector<std::string>& arguments)
{
    std::vector<const char*> argv{"program"};
    for (const std::string& argument : arguments)
        argv.push_back(argument.c_str());
    return parse(static_cast<int>(argv.size()), argv.data());
}

inline std::string joined(const std::vector<std::string>& arguments)
{
    std::string line;
    for (const std::string& argument : arguments)
        line += "[" + argument + "]";
    return line;
}

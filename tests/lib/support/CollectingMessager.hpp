#pragma once

#include <chip_tools/basic/Messager.hpp>

#include <string>
#include <vector>

// A message log that keeps every line it is given, and answers with a chosen code.
class CollectingMessager : public chip_tools::Messager {
public:
    using chip_tools::Messager::Messager;

    std::vector<std::string> lines;
    chip_tools::errcode::errcode_t result = chip_tools::errcode::success;

private:
    chip_tools::errcode::errcode_t raw_write(const std::string& line) override
    {
        lines.push_back(line);
        return result;
    }
};

#pragma once

#include <chip_tools/basic/Messager.hpp>

#include <mutex>
#include <string>

// A message log that writes each line to standard error. Several threads log at once (the GUI,
// the polling timer, the script runner), so lines are written one at a time.
class StderrMessager : public chip_tools::Messager {
public:
    StderrMessager();

private:
    chip_tools::errcode::errcode_t raw_write(const std::string& line) override;

    std::mutex mutex_;
};

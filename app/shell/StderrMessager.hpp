#pragma once

#include <chip_tools/basic/Messager.hpp>

#include <mutex>
#include <string>

// A message log that writes each line to standard error. The GUI, the polling timer and the
// script console log from their own threads, so lines are written one at a time.
class StderrMessager : public chip_tools::Messager {
private:
    chip_tools::errcode::errcode_t raw_write(const std::string& line) override;

    std::mutex mutex_;
};

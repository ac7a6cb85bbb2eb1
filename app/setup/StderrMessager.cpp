#include "setup/StderrMessager.hpp"

#include <iostream>

chip_tools::errcode::errcode_t StderrMessager::raw_write(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::cerr << line << '\n' << std::flush;
    return std::cerr ? chip_tools::errcode::success : chip_tools::errcode::write_file_failed;
}

#include "setup/StderrMessager.hpp"

#include <iostream>

// Milliseconds in the stamp: the lines of one connect or one exchange fall within a second.
StderrMessager::StderrMessager() : Messager(DEFAULT_SEPARATOR, MILLISECONDS_FORMAT) {}

chip_tools::errcode::errcode_t StderrMessager::raw_write(const std::string& line)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::cerr << line << '\n' << std::flush;
    return std::cerr ? chip_tools::errcode::success : chip_tools::errcode::write_file_failed;
}

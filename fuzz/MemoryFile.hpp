#pragma once

#include "FuzzCheck.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <string>

// The readers open files by name: an in-memory file reached through /proc keeps the disk out
// of every run and needs no clean-up.
class MemoryFile {
public:
    explicit MemoryFile(const char* name) : fd_(memfd_create(name, MFD_CLOEXEC))
    {
        FUZZ_CHECK(fd_ >= 0);
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }

    // The data after a number of blank lines; the file's path.
    const std::string& write(const void* data, std::size_t size, std::size_t blanks = 0)
    {
        static const std::string newlines(BLOCK, '\n');
        FUZZ_CHECK(blanks <= BLOCK);
        FUZZ_CHECK(ftruncate(fd_, 0) == 0);
        FUZZ_CHECK(pwrite(fd_, newlines.data(), blanks, 0) == static_cast<ssize_t>(blanks));
        FUZZ_CHECK(pwrite(fd_, data, size, static_cast<off_t>(blanks)) ==
                   static_cast<ssize_t>(size));
        return path_;
    }

    // Files are read in blocks (64 KiB); a record cut by a block's end must read the same.
    static constexpr std::size_t BLOCK = 64 * 1024;

private:
    int fd_;
    std::string path_;
};

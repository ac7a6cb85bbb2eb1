#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>

// A regular file that another process cannot open yet: this one holds a write lease on it
// (fcntl F_SETLEASE), so an open elsewhere waits until the lease is let go, or for the
// kernel's lease-break-time (45 s by default). A read that hangs, as one from a server gone
// away does, without a server.
class LeasedFile {
public:
    LeasedFile(const std::string& path, const std::string& text)
    {
        std::ofstream(path, std::ios::binary) << text;
        // The kernel tells the holder of a breaking lease by SIGIO, which would end this process.
        previous_ = std::signal(SIGIO, SIG_IGN);
        // Not inherited by the children this process starts, which would hold the lease too.
        descriptor_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(descriptor_, 0) << path;
        held_ = descriptor_ >= 0 && ::fcntl(descriptor_, F_SETLEASE, F_WRLCK) == 0;
    }
    ~LeasedFile()
    {
        if (descriptor_ >= 0)
            ::close(descriptor_);
        std::signal(SIGIO, previous_);
    }

    LeasedFile(const LeasedFile&) = delete;
    LeasedFile& operator=(const LeasedFile&) = delete;

    // Whether the lease was granted: not every file system grants them.
    bool held() const { return held_; }
    // Whether another process waits in its open of the file: the lease is being broken.
    bool opener_waiting() const { return ::fcntl(descriptor_, F_GETLEASE) != F_WRLCK; }

private:
    int descriptor_ = -1;
    bool held_ = false;
    void (*previous_)(int) = SIG_DFL;
};

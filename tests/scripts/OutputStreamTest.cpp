#include "run/OutputStream.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

using korvan::run::OutputStream;

namespace {

constexpr std::chrono::milliseconds NOW{0};
constexpr std::chrono::milliseconds GENEROUS{5000};

// What can be read from fd, waiting at most bound for the first of it.
std::string readable(int fd, std::chrono::milliseconds bound)
{
    std::string text;
    pollfd entry{fd, POLLIN, 0};
    for (int wait = static_cast<int>(bound.count()); ::poll(&entry, 1, wait) == 1; wait = 0) {
        char buffer[256];
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got <= 0)
            break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

// A stream to write into and the descriptor its lines come out of.
struct Channel {
    std::FILE* writer = nullptr;
    int reader = -1;
};

Channel pipe_channel()
{
    int ends[2];
    EXPECT_EQ(::pipe2(ends, O_CLOEXEC), 0);
    return {::fdopen(ends[1], "w"), ends[0]};
}

// A terminal in raw mode: what is written comes out of the other side unchanged.
Channel terminal_channel()
{
    const int controller = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(controller, 0);
    EXPECT_EQ(::grantpt(controller), 0);
    EXPECT_EQ(::unlockpt(controller), 0);
    char name[128];
    EXPECT_EQ(::ptsname_r(controller, name, sizeof name), 0);
    const int terminal = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios mode{};
    EXPECT_EQ(::tcgetattr(terminal, &mode), 0);
    ::cfmakeraw(&mode);
    EXPECT_EQ(::tcsetattr(terminal, TCSANOW, &mode), 0);
    return {::fdopen(terminal, "w"), controller};
}

TEST(OutputStream, LinesAreHeldBackButToATerminal)
{
    struct Case {
        const char* what;
        std::function<Channel()> open;
        bool held;
    };
    const Case cases[] = {{"a pipe", pipe_channel, true}, {"a terminal", terminal_channel, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Channel channel = c.open();
        ASSERT_NE(channel.writer, nullptr);
        OutputStream stream(channel.writer, nullptr);
        stream.write_line("one");
        stream.write_line("");
        stream.write_line("three");
        if (c.held) {
            EXPECT_EQ(readable(channel.reader, NOW), "");
            EXPECT_TRUE(stream.flush());
        }
        EXPECT_EQ(readable(channel.reader, GENEROUS), "one\n\nthree\n");
        EXPECT_TRUE(stream.close());
        ::close(channel.reader);
    }
}

// A full disk costs one failed call: the failure is told once, everything after it dropped.
TEST(OutputStream, TheFirstFailureIsKeptAndToldOnce)
{
    std::vector<int> told;
    OutputStream stream(std::fopen("/dev/full", "we"), [&](int error) { told.push_back(error); });
    EXPECT_EQ(stream.error(), 0);
    stream.write_line("lost");
    EXPECT_FALSE(stream.flush());
    EXPECT_EQ(stream.error(), ENOSPC);
    stream.write_line("dropped");
    EXPECT_FALSE(stream.flush());
    EXPECT_FALSE(stream.close());
    EXPECT_EQ(told, std::vector<int>{ENOSPC});

    // A failure met by another writer into the same stream, as the script's io.write, is the
    // stream's too; its reason went to that writer.
    std::FILE* const shared = std::fopen("/dev/full", "we");
    OutputStream sharing(shared, nullptr);
    sharing.write_line("lost");
    std::fputs("lost too\n", shared);
    std::fflush(shared);
    EXPECT_FALSE(sharing.flush());
    EXPECT_EQ(sharing.error(), EIO);
    EXPECT_FALSE(sharing.close());
}

} // namespace

#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace chip_tools::scpi {

// Cuts a client's bytes into lines, one byte at a time: a line ends at its line feed, zero
// bytes are dropped wherever they are (the bench's drivers end each command with one), a
// carriage return before the line feed goes too and empty lines are left out. A line is held
// up to MAX_LINE_BYTES: the rest of a longer one is dropped up to its line feed, so a client's
// input never holds more.
class LineFramer {
public:
    static constexpr std::size_t MAX_LINE_BYTES = 64 * 1024;
    // Enough of an overlong line to tell in a log what it was.
    static constexpr std::size_t SHOWN_BYTES = 32;

    enum class Taken {
        more,     // nothing to do yet
        line,     // a line ended: take_line()
        overlong, // the line under way passed the bound: overlong_start() tells its start
    };

    Taken take(char byte);
    std::string take_line();
    // The first SHOWN_BYTES of the overlong line, and "...".
    std::string overlong_start() const;

private:
    std::string pending_;
    std::string overlong_start_;
    bool overrun_ = false;
};

} // namespace chip_tools::scpi

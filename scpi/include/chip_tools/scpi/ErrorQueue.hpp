#pragma once

#include <chip_tools/scpi/Error.hpp>

#include <cstddef>
#include <deque>
#include <string>

namespace chip_tools::scpi {

// The errors of one client, oldest first. Bounded: when it is full, the newest entry is
// replaced by -350 "Queue overflow", so the oldest errors, the ones that explain the rest, stay.
class ErrorQueue {
public:
    static constexpr std::size_t CAPACITY = 10;

    // detail: what the instrument adds to the standard text (see error_entry).
    void push(Error code, const std::string& detail = {});
    // The oldest entry, taken out, as SYST:ERR? answers it; 0,"No error" when there is none.
    std::string next();
    std::size_t count() const;
    void clear();

private:
    struct Entry {
        Error code;
        std::string detail;
    };
    std::deque<Entry> entries_;
};

} // namespace chip_tools::scpi

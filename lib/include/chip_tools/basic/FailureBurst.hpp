#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace chip_tools {

// Keeps a burst of the same failure out of the log: its first occurrence is logged as it
// happens, the repeats are counted, and one line with the count closes the burst when a
// different failure or a success ends it. A board that has gone away fails every poll, and a
// million identical lines would bury what came before. Not thread-safe: the owner guards it.
class FailureBurst {
public:
    using Log = std::function<void(const std::string& line)>;

    // A failure described by text: logged when it starts a burst, counted when it repeats one.
    void failed(const std::string& text, const Log& log);
    // Closes the burst, logging how often its failure came again.
    void ended(const Log& log);
    // Whether a burst is open, so a success only pays for this check.
    bool open() const { return !text_.empty(); }

private:
    std::string text_;
    std::size_t repeats_ = 0;
};

} // namespace chip_tools

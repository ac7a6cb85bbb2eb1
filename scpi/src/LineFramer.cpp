#include <chip_tools/scpi/LineFramer.hpp>

#include <utility>

namespace chip_tools::scpi {

LineFramer::Taken LineFramer::take(char byte)
{
    if (byte == '\0')
        return Taken::more;
    if (byte == '\n') {
        if (overrun_) {
            overrun_ = false;
            return Taken::more;
        }
        if (!pending_.empty() && pending_.back() == '\r')
            pending_.pop_back();
        return pending_.empty() ? Taken::more : Taken::line;
    }
    if (overrun_)
        return Taken::more;
    if (pending_.size() == MAX_LINE_BYTES) {
        overrun_ = true;
        overlong_start_ = pending_.substr(0, SHOWN_BYTES) + "...";
        // The memory goes too, not just the text.
        std::string().swap(pending_);
        return Taken::overlong;
    }
    pending_.push_back(byte);
    return Taken::more;
}

std::string LineFramer::take_line() { return std::exchange(pending_, std::string()); }

std::string LineFramer::overlong_start() const { return overlong_start_; }

} // namespace chip_tools::scpi

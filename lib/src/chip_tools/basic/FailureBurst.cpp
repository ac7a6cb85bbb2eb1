/*
 * Logs the first of a run of equal failures and only counts the rest: three in a row give the text
 * once, then "repeated 2 more times" when the run ends.
 */
#include <chip_tools/basic/FailureBurst.hpp>

namespace chip_tools {

void FailureBurst::failed(const std::string& text, const Log& log)
{
    if (open() && text == text_) {
        ++repeats_;
        return;
    }
    ended(log);
    text_ = text;
    log(text_);
}

void FailureBurst::ended(const Log& log)
{
    if (repeats_ > 0)
        log(text_ + " (repeated " + std::to_string(repeats_) + " more times)");
    text_.clear();
    repeats_ = 0;
}

} // namespace chip_tools

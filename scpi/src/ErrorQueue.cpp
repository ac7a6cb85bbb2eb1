#include <chip_tools/scpi/ErrorQueue.hpp>

namespace chip_tools::scpi {

void ErrorQueue::push(Error code, const std::string& detail)
{
    if (code == Error::none)
        return;
    if (entries_.size() < CAPACITY)
        entries_.push_back({code, detail});
    else
        entries_.back() = {Error::queue_overflow, {}};
}

std::string ErrorQueue::next()
{
    if (entries_.empty())
        return error_entry(Error::none);
    const Entry entry = entries_.front();
    entries_.pop_front();
    return error_entry(entry.code, entry.detail);
}

std::size_t ErrorQueue::count() const { return entries_.size(); }

void ErrorQueue::clear() { entries_.clear(); }

} // namespace chip_tools::scpi

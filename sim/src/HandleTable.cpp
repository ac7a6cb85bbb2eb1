#include "HandleTable.hpp"

#include <libusb.h>

#include <algorithm>

namespace korvan::sim {

HandleTable::HandleTable(std::vector<std::string>& violations) : violations_(violations) {}

fx2::UsbHandle* HandleTable::open(std::uint64_t generation)
{
    handles_.push_back(std::make_unique<Handle>(Handle{generation}));
    return reinterpret_cast<fx2::UsbHandle*>(handles_.back().get());
}

void HandleTable::close(fx2::UsbHandle* handle)
{
    Handle* found = find(handle);
    if (!found) {
        violations_.push_back("close of an unknown handle");
    } else if (found->closed) {
        violations_.push_back("close of a handle already closed");
    } else {
        found->closed = true;
        found->claimed = false;
    }
}

HandleTable::Admission HandleTable::admit(fx2::UsbHandle* handle, const std::string& call,
                                          std::uint64_t generation)
{
    Handle* found = find(handle);
    if (!found) {
        violations_.push_back(call + " on an unknown handle");
        return {nullptr, LIBUSB_ERROR_INVALID_PARAM};
    }
    if (found->closed) {
        violations_.push_back(call + " on a closed handle");
        return {nullptr, LIBUSB_ERROR_NO_DEVICE};
    }
    if (found->generation != generation)
        return {nullptr, LIBUSB_ERROR_NO_DEVICE};
    return {found, 0};
}

int HandleTable::open_count() const
{
    return static_cast<int>(std::count_if(handles_.begin(), handles_.end(),
                                          [](const auto& handle) { return !handle->closed; }));
}

HandleTable::Handle* HandleTable::find(fx2::UsbHandle* handle) const
{
    for (const auto& candidate : handles_)
        if (reinterpret_cast<fx2::UsbHandle*>(candidate.get()) == handle)
            return candidate.get();
    return nullptr;
}

} // namespace korvan::sim

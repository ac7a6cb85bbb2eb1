#include <chip_tools/scpi/Status.hpp>

#include <utility>

namespace chip_tools::scpi {

namespace {

std::uint8_t event_of(Error code)
{
    switch (-static_cast<int>(code) / 100) {
    case 1:
        return Status::COMMAND_ERROR;
    case 2:
        return Status::EXECUTION_ERROR;
    case 3:
        return Status::DEVICE_ERROR;
    case 4:
        return Status::QUERY_ERROR;
    default:
        return 0;
    }
}

} // namespace

void Status::set_error_listener(ErrorListener listener) { listener_ = std::move(listener); }

void Status::queue(Error code, const std::string& detail)
{
    if (code == Error::none)
        return;
    event_status_ |= event_of(code);
    errors_.push(code, detail);
    if (listener_)
        listener_(code);
}

ErrorQueue& Status::errors() { return errors_; }

std::uint8_t Status::take_event_status() { return std::exchange(event_status_, 0); }

void Status::set_event(std::uint8_t bits) { event_status_ |= bits; }

void Status::set_event_enable(std::uint8_t mask) { event_enable_ = mask; }

std::uint8_t Status::event_enable() const { return event_enable_; }

void Status::set_service_request_enable(std::uint8_t mask) { service_request_enable_ = mask; }

std::uint8_t Status::service_request_enable() const { return service_request_enable_; }

std::uint8_t Status::status_byte() const
{
    std::uint8_t status = 0;
    if (errors_.count() > 0)
        status |= ERROR_QUEUE_NOT_EMPTY;
    if ((event_status_ & event_enable_) != 0)
        status |= EVENT_SUMMARY;
    if ((questionable_.event & questionable_.enable) != 0)
        status |= QUESTIONABLE_SUMMARY;
    if ((operation_.event & operation_.enable) != 0)
        status |= OPERATION_SUMMARY;
    // The service request bit of the status byte is never itself enabled.
    if ((status & service_request_enable_ & ~REQUEST_SERVICE) != 0)
        status |= REQUEST_SERVICE;
    return status;
}

void Status::clear()
{
    errors_.clear();
    event_status_ = 0;
    operation_.event = 0;
    questionable_.event = 0;
}

Status::Group& Status::group(StatusGroup which)
{
    return which == StatusGroup::operation ? operation_ : questionable_;
}

const Status::Group& Status::group(StatusGroup which) const
{
    return which == StatusGroup::operation ? operation_ : questionable_;
}

void Status::update_condition(StatusGroup which, std::uint16_t condition)
{
    Group& updated = group(which);
    condition &= GROUP_BITS;
    updated.event |= condition & static_cast<std::uint16_t>(~updated.condition);
    updated.condition = condition;
}

std::uint16_t Status::condition(StatusGroup which) const { return group(which).condition; }

std::uint16_t Status::take_group_event(StatusGroup which)
{
    return std::exchange(group(which).event, 0);
}

void Status::set_group_enable(StatusGroup which, std::uint16_t mask)
{
    group(which).enable = mask & GROUP_BITS;
}

std::uint16_t Status::group_enable(StatusGroup which) const { return group(which).enable; }

void Status::preset()
{
    operation_.enable = 0;
    questionable_.enable = 0;
}

} // namespace chip_tools::scpi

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

void Status::set_service_request_enable(std::uint8_t mask)
{
    service_request_enable_ = mask & static_cast<std::uint8_t>(~REQUEST_SERVICE);
}

std::uint8_t Status::service_request_enable() const { return service_request_enable_; }

std::uint8_t Status::status_byte() const
{
    std::uint8_t status = 0;
    if (errors_.count() > 0)
        status |= ERROR_QUEUE_NOT_EMPTY;
    if ((event_status_ & event_enable_) != 0)
        status |= EVENT_SUMMARY;
    for (const Group* summed : {&operation_, &questionable_, &instrument_}) {
        if ((summed->event & summed->enable) != 0)
            status |= summed->summary;
    }
    if ((status & service_request_enable_) != 0)
        status |= REQUEST_SERVICE;
    return status;
}

void Status::clear()
{
    errors_.clear();
    event_status_ = 0;
    operation_.event = 0;
    questionable_.event = 0;
    instrument_.event = 0;
}

Status::Group& Status::group(StatusGroup which)
{
    return const_cast<Group&>(static_cast<const Status&>(*this).group(which));
}

const Status::Group& Status::group(StatusGroup which) const
{
    switch (which) {
    case StatusGroup::operation:
        return operation_;
    case StatusGroup::questionable:
        return questionable_;
    case StatusGroup::instrument:
        break;
    }
    return instrument_;
}

void Status::update_condition(StatusGroup which, const ConditionSample& condition)
{
    Group& updated = group(which);
    const std::uint16_t bits = condition.bits & GROUP_BITS;
    auto risen = static_cast<std::uint16_t>(bits & ~updated.condition);
    for (std::size_t bit = 0; bit < GROUP_BIT_COUNT; ++bit) {
        if (condition.rises[bit] != updated.rises[bit])
            risen |= static_cast<std::uint16_t>(1U << bit);
    }
    updated.event |= risen;
    updated.condition = bits;
    updated.rises = condition.rises;
}

void Status::set_instrument_summary(std::uint8_t bit) { instrument_.summary = bit; }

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
    instrument_.enable = 0;
}

} // namespace chip_tools::scpi

#pragma once

#include <chip_tools/scpi/Error.hpp>
#include <chip_tools/scpi/ErrorQueue.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace chip_tools::scpi {

// The two status registers SCPI requires beside IEEE 488.2's.
enum class StatusGroup { operation, questionable };

// The IEEE 488.2 status of one client: its error queue, its standard event status register
// (ESR) with the enable mask (ESE), the service request enable (SRE) of its status byte, and
// SCPI's OPERation and QUEStionable registers (condition, event, enable), whose events are
// the condition's rising bits, the only transitions they report.
class Status {
public:
    // Bits of the standard event status register.
    static constexpr std::uint8_t OPERATION_COMPLETE = 0x01;
    static constexpr std::uint8_t QUERY_ERROR = 0x04;
    static constexpr std::uint8_t DEVICE_ERROR = 0x08;
    static constexpr std::uint8_t EXECUTION_ERROR = 0x10;
    static constexpr std::uint8_t COMMAND_ERROR = 0x20;
    // Bits of the status byte.
    static constexpr std::uint8_t ERROR_QUEUE_NOT_EMPTY = 0x04;
    static constexpr std::uint8_t EVENT_SUMMARY = 0x20;
    static constexpr std::uint8_t REQUEST_SERVICE = 0x40;
    static constexpr std::uint8_t QUESTIONABLE_SUMMARY = 0x08;
    static constexpr std::uint8_t OPERATION_SUMMARY = 0x80;
    // The bits an OPERation or QUEStionable register has: bit 15 is never used.
    static constexpr std::uint16_t GROUP_BITS = 0x7FFF;

    // Told of every error queued, after it is in the queue.
    using ErrorListener = std::function<void(Error)>;

    void set_error_listener(ErrorListener listener);

    // Queues code and sets the event bit of its class (-1xx command, -2xx execution, -3xx
    // device, -4xx query).
    void queue(Error code, const std::string& detail = {});
    ErrorQueue& errors();

    // *ESR?: the register, cleared by reading it.
    std::uint8_t take_event_status();
    void set_event(std::uint8_t bits);
    void set_event_enable(std::uint8_t mask);
    std::uint8_t event_enable() const;
    void set_service_request_enable(std::uint8_t mask);
    std::uint8_t service_request_enable() const;
    // *STB?: the summary bits of what is pending now; reading it clears nothing.
    std::uint8_t status_byte() const;
    // *CLS: the queue and the event registers emptied; the enable masks stay.
    void clear();

    // The instrument's condition of group as it is now: the bits that rose since the last
    // one are latched as events.
    void update_condition(StatusGroup group, std::uint16_t condition);
    std::uint16_t condition(StatusGroup group) const;
    // STATus:...[:EVENt]?: the event register, cleared by reading it.
    std::uint16_t take_group_event(StatusGroup group);
    void set_group_enable(StatusGroup group, std::uint16_t mask);
    std::uint16_t group_enable(StatusGroup group) const;
    // STATus:PRESet: both enable masks 0; events, conditions and the queue stay.
    void preset();

private:
    struct Group {
        std::uint16_t condition = 0;
        std::uint16_t event = 0;
        std::uint16_t enable = 0;
    };

    Group& group(StatusGroup which);
    const Group& group(StatusGroup which) const;

    ErrorQueue errors_;
    Group operation_;
    Group questionable_;
    ErrorListener listener_;
    std::uint8_t event_status_ = 0;
    std::uint8_t event_enable_ = 0;
    std::uint8_t service_request_enable_ = 0;
};

} // namespace chip_tools::scpi

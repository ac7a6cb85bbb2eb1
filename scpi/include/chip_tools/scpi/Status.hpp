#pragma once

#include <chip_tools/scpi/ConditionRegister.hpp>
#include <chip_tools/scpi/Error.hpp>
#include <chip_tools/scpi/ErrorQueue.hpp>

#include <array>
#include <cstdint>
#include <functional>
#include <string>

namespace chip_tools::scpi {

// The two status registers SCPI requires beside IEEE 488.2's, and one an instrument may have
// of its own.
enum class StatusGroup { operation, questionable, instrument };

// The IEEE 488.2 status of one client: its error queue, its standard event status register
// (ESR) with the enable mask (ESE), the service request enable (SRE) of its status byte, and
// SCPI's OPERation and QUEStionable registers and the instrument's own (condition, event,
// enable), whose events are the condition's rising bits, the only transitions they report.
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
    // The bits IEEE 488.2 leaves to the instrument and SCPI does not take.
    static constexpr std::uint8_t INSTRUMENT_SUMMARY_BITS = 0x03;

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
    // Bit 6 is left out: the service request is never itself enabled.
    void set_service_request_enable(std::uint8_t mask);
    std::uint8_t service_request_enable() const;
    // *STB?: the summary bits of what is pending now; reading it clears nothing.
    std::uint8_t status_byte() const;
    // *CLS: the queue and the event registers emptied; the enable masks stay.
    void clear();

    // The instrument's condition of group as it is now: the bits that rose since the last
    // sample are latched as events.
    void update_condition(StatusGroup group, const ConditionSample& condition);
    // The status byte bit (one of INSTRUMENT_SUMMARY_BITS) that sums the enabled events of the
    // instrument's own register; none until the instrument names it.
    void set_instrument_summary(std::uint8_t bit);
    std::uint16_t condition(StatusGroup group) const;
    // STATus:...[:EVENt]?: the event register, cleared by reading it.
    std::uint16_t take_group_event(StatusGroup group);
    void set_group_enable(StatusGroup group, std::uint16_t mask);
    std::uint16_t group_enable(StatusGroup group) const;
    // STATus:PRESet: the registers' enable masks 0; events, conditions and the queue stay.
    void preset();

private:
    struct Group {
        // The status byte bit the enabled events set.
        std::uint8_t summary;
        std::uint16_t condition = 0;
        std::uint16_t event = 0;
        std::uint16_t enable = 0;
        // The rise counts of the last sample.
        std::array<std::uint32_t, GROUP_BIT_COUNT> rises{};
    };

    Group& group(StatusGroup which);
    const Group& group(StatusGroup which) const;

    ErrorQueue errors_;
    Group operation_{OPERATION_SUMMARY};
    Group questionable_{QUESTIONABLE_SUMMARY};
    Group instrument_{0};
    ErrorListener listener_;
    std::uint8_t event_status_ = 0;
    std::uint8_t event_enable_ = 0;
    std::uint8_t service_request_enable_ = 0;
};

} // namespace chip_tools::scpi

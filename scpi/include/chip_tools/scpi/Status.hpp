#pragma once

#include <chip_tools/scpi/Error.hpp>
#include <chip_tools/scpi/ErrorQueue.hpp>

#include <cstdint>
#include <functional>
#include <string>

namespace chip_tools::scpi {

// The IEEE 488.2 status of one client: its error queue, its standard event status register
// (ESR) with the enable mask (ESE), and the service request enable (SRE) of its status byte.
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
    // *CLS: the queue and the event register emptied; the enable masks stay.
    void clear();

private:
    ErrorQueue errors_;
    ErrorListener listener_;
    std::uint8_t event_status_ = 0;
    std::uint8_t event_enable_ = 0;
    std::uint8_t service_request_enable_ = 0;
};

} // namespace chip_tools::scpi

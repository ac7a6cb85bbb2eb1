#pragma once

#include <korvan/sim/SimulatedBoard.hpp>

#include <cstddef>
#include <cstdint>

// The setup packet that starts the buffer of a control URB, and the data that follows it.
struct ControlSetup {
    static constexpr std::size_t SIZE = 8;

    // packet points to a buffer of at least SIZE bytes.
    explicit ControlSetup(unsigned char* packet)
        : request_type(packet[0]), request(packet[1]),
          value(static_cast<std::uint16_t>(packet[2] | packet[3] << 8)),
          index(static_cast<std::uint16_t>(packet[4] | packet[5] << 8)),
          length(static_cast<std::uint16_t>(packet[6] | packet[7] << 8)),
          data(length > 0 ? packet + SIZE : nullptr)
    {
    }

    // A buffer of buffer_length bytes holds a setup packet and all the data it announces.
    static bool fits(unsigned char* packet, int buffer_length)
    {
        return buffer_length >= static_cast<int>(SIZE) &&
               ControlSetup(packet).length <= buffer_length - static_cast<int>(SIZE);
    }

    // The FX2 loader's vendor request writes 0x00 to CPUCS: the 8051 runs what is in its RAM.
    bool starts_the_8051() const
    {
        return request_type == 0x40 && request == 0xA0 &&
               value == korvan::sim::SimulatedBoard::CPUCS && length == 1 && data[0] == 0x00;
    }

    std::uint8_t request_type;
    std::uint8_t request;
    std::uint16_t value;
    std::uint16_t index;
    std::uint16_t length;
    unsigned char* data;
};

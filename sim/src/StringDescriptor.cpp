/*
 * Builds the bytes of a USB string descriptor: total length, descriptor type, then the payload
 * with low bytes first.
 */
#include "StringDescriptor.hpp"

#include <korvan/sim/SimulatedBoard.hpp>

namespace korvan::sim {

namespace {
constexpr std::uint8_t STRING_TYPE = 3;
constexpr std::uint16_t US_ENGLISH = 0x0409;
} // namespace

std::vector<std::uint8_t> usb_string_descriptor(std::uint8_t index, const std::string& serial)
{
    if (index == 0)
        return {4, STRING_TYPE, US_ENGLISH & 0xFF, US_ENGLISH >> 8};
    if (index != SimulatedBoard::SERIAL_INDEX || serial.empty())
        return {};
    // The length counts this two-byte header and two bytes a character, so "0042" gives 2 + 2 * 4
    // = 10.
    std::vector<std::uint8_t> descriptor = {static_cast<std::uint8_t>(2 + 2 * serial.size()),
                                            STRING_TYPE};
    for (const char c : serial)
        descriptor.insert(descriptor.end(), {static_cast<std::uint8_t>(c), 0});
    return descriptor;
}

} // namespace korvan::sim

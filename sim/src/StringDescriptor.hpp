#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvan::sim {

// The FX2's string descriptor at index: 0 lists the one language (US English), the serial
// index holds serial in UTF-16LE. Empty when there is no such string, serial being empty too.
std::vector<std::uint8_t> usb_string_descriptor(std::uint8_t index, const std::string& serial);

} // namespace korvan::sim

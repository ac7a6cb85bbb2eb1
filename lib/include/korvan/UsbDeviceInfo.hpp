#pragma once

#include <cstdint>
#include <string>

namespace korvan::fx2 {

// A device on the bus as a listing shows it, before anyone opens it.
struct UsbDeviceInfo {
    // Where it is plugged in, as Linux names it in sysfs: "1-4.2" (see UsbPortPath). Stable
    // across re-enumeration, unlike the address.
    std::string port_path;
    std::uint8_t bus = 0;
    std::uint8_t address = 0;
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    // The iSerialNumber string; empty when the device has none or it was not read.
    std::string serial;
};

// "04b4:8613", as lsusb shows ids.
std::string usb_ids_text(std::uint16_t vid, std::uint16_t pid);

} // namespace korvan::fx2

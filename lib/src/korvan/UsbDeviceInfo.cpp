#include <korvan/UsbDeviceInfo.hpp>

#include <cstdio>

namespace korvan::fx2 {

std::string usb_ids_text(std::uint16_t vid, std::uint16_t pid)
{
    char text[16];
    std::snprintf(text, sizeof text, "%04x:%04x", vid, pid);
    return text;
}

} // namespace korvan::fx2

#include <korvan/UsbBackend.hpp>

#include <libusb.h>

namespace korvan::fx2 {

UsbBackend::~UsbBackend() = default;

int UsbBackend::open(uint16_t vid, uint16_t pid, UsbHandle*& handle)
{
    handle = open_device_with_vid_pid(vid, pid);
    return handle ? LIBUSB_SUCCESS : LIBUSB_ERROR_NOT_FOUND;
}

int UsbBackend::list_devices(uint16_t, uint16_t, bool, std::vector<UsbDeviceInfo>& devices)
{
    devices.clear();
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

int UsbBackend::open_at(const std::string&, UsbHandle*& handle)
{
    handle = nullptr;
    return LIBUSB_ERROR_NOT_SUPPORTED;
}

const char* usb_error_name(int code)
{
    // libusb names only its error codes; a byte count is a success.
    return libusb_error_name(code < 0 ? code : LIBUSB_SUCCESS);
}

} // namespace korvan::fx2

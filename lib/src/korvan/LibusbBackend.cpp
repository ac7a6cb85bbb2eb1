#include "LibusbBackend.hpp"

#include <libusb.h>

namespace korvan::fx2 {

namespace {

// Informational messages of libusb on standard error help when a board misbehaves.
constexpr int LIBUSB_LOG_LEVEL = LIBUSB_LOG_LEVEL_INFO;

libusb_device_handle* device(UsbHandle* handle)
{
    return reinterpret_cast<libusb_device_handle*>(handle);
}

} // namespace

LibusbBackend::LibusbBackend()
{
    libusb_init(nullptr);
    libusb_set_option(nullptr, LIBUSB_OPTION_LOG_LEVEL, LIBUSB_LOG_LEVEL);
}

UsbHandle* LibusbBackend::open_device_with_vid_pid(uint16_t vid, uint16_t pid)
{
    return reinterpret_cast<UsbHandle*>(libusb_open_device_with_vid_pid(nullptr, vid, pid));
}

void LibusbBackend::close(UsbHandle* handle) { libusb_close(device(handle)); }

int LibusbBackend::reset_device(UsbHandle* handle) { return libusb_reset_device(device(handle)); }

int LibusbBackend::set_configuration(UsbHandle* handle, int configuration)
{
    return libusb_set_configuration(device(handle), configuration);
}

int LibusbBackend::claim_interface(UsbHandle* handle, int interface_number)
{
    return libusb_claim_interface(device(handle), interface_number);
}

int LibusbBackend::release_interface(UsbHandle* handle, int interface_number)
{
    return libusb_release_interface(device(handle), interface_number);
}

int LibusbBackend::set_interface_alt_setting(UsbHandle* handle, int interface_number,
                                             int alt_setting)
{
    return libusb_set_interface_alt_setting(device(handle), interface_number, alt_setting);
}

int LibusbBackend::control_transfer(UsbHandle* handle, uint8_t request_type, uint8_t request,
                                    uint16_t value, uint16_t index, unsigned char* data,
                                    uint16_t length, unsigned int timeout_ms)
{
    return libusb_control_transfer(device(handle), request_type, request, value, index, data,
                                   length, timeout_ms);
}

int LibusbBackend::bulk_transfer(UsbHandle* handle, unsigned char endpoint, unsigned char* data,
                                 int length, int* transferred, unsigned int timeout_ms)
{
    return libusb_bulk_transfer(device(handle), endpoint, data, length, transferred, timeout_ms);
}

int LibusbBackend::get_vid_pid(UsbHandle* handle, uint16_t& vid, uint16_t& pid)
{
    libusb_device_descriptor descriptor{};
    const int result = libusb_get_device_descriptor(libusb_get_device(device(handle)), &descriptor);
    if (result == 0) {
        vid = descriptor.idVendor;
        pid = descriptor.idProduct;
    }
    return result;
}

} // namespace korvan::fx2

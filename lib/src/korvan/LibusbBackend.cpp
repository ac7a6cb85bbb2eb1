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

int LibusbBackend::open(uint16_t vid, uint16_t pid, UsbHandle*& handle)
{
    // libusb_open_device_with_vid_pid keeps libusb_open's reason to itself (a missing udev
    // rule gives LIBUSB_ERROR_ACCESS), so the bus is searched here.
    handle = nullptr;
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(nullptr, &devices);
    if (count < 0)
        return static_cast<int>(count);
    int result = LIBUSB_ERROR_NOT_FOUND;
    for (ssize_t k = 0; k < count; ++k) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(devices[k], &descriptor) != 0 ||
            descriptor.idVendor != vid || descriptor.idProduct != pid)
            continue;
        libusb_device_handle* opened = nullptr;
        result = libusb_open(devices[k], &opened);
        if (result == LIBUSB_SUCCESS)
            handle = reinterpret_cast<UsbHandle*>(opened);
        break;
    }
    libusb_free_device_list(devices, 1);
    return result;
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

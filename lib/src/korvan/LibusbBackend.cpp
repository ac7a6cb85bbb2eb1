#include "LibusbBackend.hpp"

#include "korvan/UsbPortPath.hpp"

#include <libusb.h>

#include <cstdint>
#include <string>

namespace korvan::fx2 {

namespace {

// Informational messages of libusb on standard error help when a board misbehaves.
constexpr int LIBUSB_LOG_LEVEL = LIBUSB_LOG_LEVEL_INFO;

libusb_device_handle* device(UsbHandle* handle)
{
    return reinterpret_cast<libusb_device_handle*>(handle);
}

// Hands each device on the bus to visit until it returns true.
template <typename Visit> int visit_devices(Visit visit)
{
    libusb_device** devices = nullptr;
    const ssize_t count = libusb_get_device_list(nullptr, &devices);
    if (count < 0)
        return static_cast<int>(count);
    for (ssize_t k = 0; k < count; ++k)
        if (visit(devices[k]))
            break;
    libusb_free_device_list(devices, 1);
    return LIBUSB_SUCCESS;
}

bool has_ids(libusb_device* found, uint16_t vid, uint16_t pid)
{
    libusb_device_descriptor descriptor{};
    return libusb_get_device_descriptor(found, &descriptor) == 0 && descriptor.idVendor == vid &&
           descriptor.idProduct == pid;
}

int open_found(libusb_device* found, UsbHandle*& handle)
{
    libusb_device_handle* opened = nullptr;
    const int result = libusb_open(found, &opened);
    if (result == LIBUSB_SUCCESS)
        handle = reinterpret_cast<UsbHandle*>(opened);
    return result;
}

// Empty for a root hub, which has no port.
std::string port_path_of(libusb_device* found)
{
    std::uint8_t ports[UsbPortPath::MAX_DEPTH];
    const int depth = libusb_get_port_numbers(found, ports, static_cast<int>(sizeof ports));
    if (depth <= 0)
        return {};
    return UsbPortPath(libusb_get_bus_number(found), {ports, ports + depth}).text();
}

// Empty when the device has no serial (index 0) or it cannot be read, a missing access right
// for one: the listing still shows the device.
std::string serial_of(libusb_device* found, std::uint8_t index)
{
    libusb_device_handle* opened = nullptr;
    if (index == 0 || libusb_open(found, &opened) != LIBUSB_SUCCESS)
        return {};
    // A string descriptor holds 126 characters at most.
    unsigned char text[128] = {};
    const int length = libusb_get_string_descriptor_ascii(opened, index, text, sizeof text);
    libusb_close(opened);
    return length > 0
               ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length))
               : std::string();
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
    int result = LIBUSB_ERROR_NOT_FOUND;
    const int listed = visit_devices([&](libusb_device* found) {
        if (!has_ids(found, vid, pid))
            return false;
        result = open_found(found, handle);
        return true;
    });
    return listed != LIBUSB_SUCCESS ? listed : result;
}

int LibusbBackend::list_devices(uint16_t vid, uint16_t pid, bool read_serials,
                                std::vector<UsbDeviceInfo>& devices)
{
    devices.clear();
    return visit_devices([&](libusb_device* found) {
        libusb_device_descriptor descriptor{};
        if (libusb_get_device_descriptor(found, &descriptor) != 0 || descriptor.idVendor != vid ||
            descriptor.idProduct != pid)
            return false;
        UsbDeviceInfo device;
        device.port_path = port_path_of(found);
        device.bus = libusb_get_bus_number(found);
        device.address = libusb_get_device_address(found);
        device.vid = descriptor.idVendor;
        device.pid = descriptor.idProduct;
        if (read_serials)
            device.serial = serial_of(found, descriptor.iSerialNumber);
        devices.push_back(device);
        return false;
    });
}

int LibusbBackend::open_at(const std::string& port_path, UsbHandle*& handle)
{
    handle = nullptr;
    int result = LIBUSB_ERROR_NOT_FOUND;
    const int listed = visit_devices([&](libusb_device* found) {
        if (port_path_of(found) != port_path)
            return false;
        result = open_found(found, handle);
        return true;
    });
    return listed != LIBUSB_SUCCESS ? listed : result;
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

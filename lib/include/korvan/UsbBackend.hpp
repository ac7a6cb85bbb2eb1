#pragma once

#include <korvan/UsbDeviceInfo.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace korvan::fx2 {

// An open device as a backend sees it; each backend decides what its handles point to.
struct UsbHandle;

// Every USB call of the FX2 device goes through here, so the same device code runs against
// the real bus and against the simulated board. Results follow libusb: 0 or a byte count for
// success, a negative libusb error code for failure.
class UsbBackend {
public:
    virtual ~UsbBackend();

    // Null when no device with these ids is present or it cannot be opened.
    virtual UsbHandle* open_device_with_vid_pid(uint16_t vid, uint16_t pid) = 0;
    // The same open, telling why it failed: 0 with handle set, or a negative libusb error code
    // with handle null (LIBUSB_ERROR_NOT_FOUND when no device has these ids). The default
    // knows no more than open_device_with_vid_pid and calls every failure "not found".
    virtual int open(uint16_t vid, uint16_t pid, UsbHandle*& handle);
    // The devices on the bus with these ids. With read_serials their serials too, for which
    // each device that has one is opened for a moment (the string is read over the wire);
    // without, no device is opened. 0 or a negative libusb error code; the default knows no
    // bus and answers LIBUSB_ERROR_NOT_SUPPORTED.
    virtual int list_devices(uint16_t vid, uint16_t pid, bool read_serials,
                             std::vector<UsbDeviceInfo>& devices);
    // Opens the device at this port path whatever its ids, as open does (LIBUSB_ERROR_NOT_FOUND
    // when nothing is there); the default answers LIBUSB_ERROR_NOT_SUPPORTED.
    virtual int open_at(const std::string& port_path, UsbHandle*& handle);
    virtual void close(UsbHandle* handle) = 0;
    virtual int reset_device(UsbHandle* handle) = 0;
    virtual int set_configuration(UsbHandle* handle, int configuration) = 0;
    virtual int claim_interface(UsbHandle* handle, int interface_number) = 0;
    virtual int release_interface(UsbHandle* handle, int interface_number) = 0;
    virtual int set_interface_alt_setting(UsbHandle* handle, int interface_number,
                                          int alt_setting) = 0;
    virtual int control_transfer(UsbHandle* handle, uint8_t request_type, uint8_t request,
                                 uint16_t value, uint16_t index, unsigned char* data,
                                 uint16_t length, unsigned int timeout_ms) = 0;
    virtual int bulk_transfer(UsbHandle* handle, unsigned char endpoint, unsigned char* data,
                              int length, int* transferred, unsigned int timeout_ms) = 0;
    // The ids of the device descriptor.
    virtual int get_vid_pid(UsbHandle* handle, uint16_t& vid, uint16_t& pid) = 0;
};

// The libusb name of a result code, "LIBUSB_ERROR_ACCESS" for example; "LIBUSB_SUCCESS" for 0
// and a count, "**UNKNOWN**" for a code libusb does not know.
const char* usb_error_name(int code);

} // namespace korvan::fx2

#pragma once

#include <korvan/UsbBackend.hpp>

namespace korvan::fx2 {

// The real bus: every call goes to libusb-1.0 on its default context. Handles are libusb
// device handles.
class LibusbBackend : public UsbBackend {
public:
    // Initializes the default context; it is never released, as libusb reference-counts it and
    // other users in the process may share it.
    LibusbBackend();

    UsbHandle* open_device_with_vid_pid(uint16_t vid, uint16_t pid) override;
    int open(uint16_t vid, uint16_t pid, UsbHandle*& handle) override;
    int list_devices(uint16_t vid, uint16_t pid, bool read_serials,
                     std::vector<UsbDeviceInfo>& devices) override;
    int open_at(const std::string& port_path, UsbHandle*& handle) override;
    void close(UsbHandle* handle) override;
    int reset_device(UsbHandle* handle) override;
    int set_configuration(UsbHandle* handle, int configuration) override;
    int claim_interface(UsbHandle* handle, int interface_number) override;
    int release_interface(UsbHandle* handle, int interface_number) override;
    int set_interface_alt_setting(UsbHandle* handle, int interface_number,
                                  int alt_setting) override;
    int control_transfer(UsbHandle* handle, uint8_t request_type, uint8_t request, uint16_t value,
                         uint16_t index, unsigned char* data, uint16_t length,
                         unsigned int timeout_ms) override;
    int bulk_transfer(UsbHandle* handle, unsigned char endpoint, unsigned char* data, int length,
                      int* transferred, unsigned int timeout_ms) override;
    int get_vid_pid(UsbHandle* handle, uint16_t& vid, uint16_t& pid) override;
};

} // namespace korvan::fx2

#pragma once

#include <korvan/UsbBackend.hpp>
#include <korvan/sim/SimulatedBoard.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvan::sim {

// Several simulated boards on one USB bus, as a backend: a board is found by its ids (the
// first attached that is on the bus) or at its port path, and every call on a handle goes to
// the board that gave it out, so what is meant for one board never reaches another. Only the
// boards that are looked at journal anything. Thread-safe.
class SimulatedBus : public fx2::UsbBackend {
public:
    // Plugs board in at its port path; false, and nothing done, when another board of the bus
    // is there already.
    bool attach(std::shared_ptr<SimulatedBoard> board);

    fx2::UsbHandle* open_device_with_vid_pid(std::uint16_t vid, std::uint16_t pid) override;
    int open(std::uint16_t vid, std::uint16_t pid, fx2::UsbHandle*& handle) override;
    int list_devices(std::uint16_t vid, std::uint16_t pid, bool read_serials,
                     std::vector<fx2::UsbDeviceInfo>& devices) override;
    // The board at port_path is asked even while it is away, so its journal shows the looks.
    int open_at(const std::string& port_path, fx2::UsbHandle*& handle) override;
    void close(fx2::UsbHandle* handle) override;
    int reset_device(fx2::UsbHandle* handle) override;
    int set_configuration(fx2::UsbHandle* handle, int configuration) override;
    int claim_interface(fx2::UsbHandle* handle, int interface_number) override;
    int release_interface(fx2::UsbHandle* handle, int interface_number) override;
    int set_interface_alt_setting(fx2::UsbHandle* handle, int interface_number,
                                  int alt_setting) override;
    int control_transfer(fx2::UsbHandle* handle, std::uint8_t request_type, std::uint8_t request,
                         std::uint16_t value, std::uint16_t index, unsigned char* data,
                         std::uint16_t length, unsigned int timeout_ms) override;
    int bulk_transfer(fx2::UsbHandle* handle, unsigned char endpoint, unsigned char* data,
                      int length, int* transferred, unsigned int timeout_ms) override;
    int get_vid_pid(fx2::UsbHandle* handle, std::uint16_t& vid, std::uint16_t& pid) override;

private:
    std::vector<std::shared_ptr<SimulatedBoard>> boards() const;
    // Records which board gave handle out; returns result. Call it once the board has opened:
    // handle is read here, and the order in which a call's arguments are worked out is open.
    int opened(const std::shared_ptr<SimulatedBoard>& board, fx2::UsbHandle* handle, int result);
    // The board that gave handle out; null for a handle no board of the bus knows.
    std::shared_ptr<SimulatedBoard> owner(fx2::UsbHandle* handle) const;
    // call(board) on the handle's board, LIBUSB_ERROR_INVALID_PARAM for an unknown handle.
    template <typename Call> int on_owner(fx2::UsbHandle* handle, Call call) const;

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<SimulatedBoard>> boards_;
    // Closed handles stay: a late call on one still reaches its board, which tells it apart.
    std::map<fx2::UsbHandle*, std::shared_ptr<SimulatedBoard>> owners_;
};

} // namespace korvan::sim

#pragma once

#include <korvan/UsbBackend.hpp>
#include <korvan/sim/SimulatedChip.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvan::sim {

// Where a fault is injected.
enum class UsbStep {
    open,
    set_configuration,
    claim_interface,
    set_alt_setting,
    control_transfer,
    bulk_out,
    bulk_in,
};

enum class UsbFault {
    error,   // the call fails (LIBUSB_ERROR_IO; a control transfer stalls, LIBUSB_ERROR_PIPE;
             // an open is refused, LIBUSB_ERROR_ACCESS)
    timeout, // LIBUSB_ERROR_TIMEOUT at once, nothing moves
    short_transfer, // one byte less than asked moves; a short OUT never reaches the firmware
    disconnect,     // the board leaves the bus at this call for good: the call and every later one
                    // fail with LIBUSB_ERROR_NO_DEVICE, and open finds nothing
};

// The evaluation board as a USB backend: an FX2 whose loader takes the firmware into RAM and
// which, once released, leaves the bus and comes back running the board firmware, with the
// chip behind its SPI port. Everything the host does is recorded, and every breach of the
// board protocol is noted as a violation, so tests can check the wire byte for byte.
// Thread-safe: one mutex orders all calls, as the bus does.
class SimulatedBoard : public fx2::UsbBackend {
public:
    static constexpr std::uint16_t VID = 0x04B4;
    static constexpr std::uint16_t PID = 0x8613;
    static constexpr std::uint16_t CPUCS = 0xE600;
    static constexpr std::size_t RAM_SIZE = 0x4000;
    static constexpr std::uint8_t FIRMWARE_ID = 0x17;
    static constexpr std::uint8_t SPI_CAPACITY = 24;
    // The string index iSerialNumber gives when the board has a serial.
    static constexpr std::uint8_t SERIAL_INDEX = 3;

    SimulatedBoard();
    ~SimulatedBoard() override;

    // Set-up, before or between connections.
    void set_present(bool present);
    void set_renumeration_delay(std::chrono::milliseconds delay);
    void set_reenumerates(bool reenumerates);
    // How long the FX2 stays on the bus as the loader after its 8051 is released, before it
    // leaves (none by default): a host that opens it then finds a device that does not answer.
    void set_departure_delay(std::chrono::milliseconds delay);
    // Where the board is plugged in, "1-1" by default; its bus number is the path's first.
    void set_port_path(const std::string& port_path);
    // The FX2's serial string, printable ASCII; none (empty) by default.
    void set_serial(const std::string& serial);
    // The device number of the present enumeration, 2 by default; each later one takes the
    // next, as the kernel gives them.
    void set_device_address(std::uint8_t address);
    // The (skip + 1)-th next call of step fails once with fault.
    void inject_fault(UsbStep step, UsbFault fault, unsigned skip = 0);
    // The next reply the firmware sends carries these bytes instead of its own.
    void override_next_reply(std::vector<std::uint8_t> bytes);
    // The raw memory error list the firmware answers on endpoint 0x82.
    void set_memory_errors(std::vector<std::uint8_t> bytes);
    void set_testmode(std::uint8_t mode);

    // Observation.
    SimulatedChip& chip();
    // One line per call, in order, for example "open 04b4:8613", "open at 1-1",
    // "control 40 a0 e600 0000: 01",
    // "bulk out 01: 03 78 56 34", "bulk in 81: 3" (see the implementation for every form).
    std::vector<std::string> journal() const;
    void clear_journal();
    // On by default. A long-running bench turns it off, as it would grow without bound;
    // control and bulk transfers are then no longer recorded.
    void set_journal_enabled(bool enabled);
    // Breaches of the board protocol: unknown command, wrong length, reply not read, reply
    // read with no command pending, a handle used after close, and so on.
    std::vector<std::string> violations() const;
    bool firmware_running() const;
    std::vector<std::uint8_t> ram(std::uint16_t address, std::size_t length) const;
    bool timer_running() const;
    bool func_test_running() const;
    bool suspended() const;
    int open_handles() const;
    std::string port_path() const;
    std::string serial() const;

    // The USB backend.
    fx2::UsbHandle* open_device_with_vid_pid(std::uint16_t vid, std::uint16_t pid) override;
    int open(std::uint16_t vid, std::uint16_t pid, fx2::UsbHandle*& handle) override;
    // The board while it is on the bus, without a journal line: a listing opens nothing, and
    // the serial comes from the descriptors the host has read at enumeration.
    int list_devices(std::uint16_t vid, std::uint16_t pid, bool read_serials,
                     std::vector<fx2::UsbDeviceInfo>& devices) override;
    // "open at 1-1" in the journal; opens whatever runs on the FX2, loader or firmware.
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
    struct State;
    std::unique_ptr<State> state_;
};

// The firmware image the simulated bench downloads: a small valid Intel HEX file.
std::string firmware_path();

} // namespace korvan::sim

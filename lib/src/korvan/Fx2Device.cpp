#include <korvan/Fx2Device.hpp>

#include "LibusbBackend.hpp"

#include <chip_tools/ucf_tools/A51_Memory.hpp>

#include <thread>
#include <vector>

namespace korvan::fx2 {

using chip_tools::errcode::errcode_t;
namespace errcode = chip_tools::errcode;

namespace {
// The FX2 loader's vendor request: host to device, vendor type, recipient device.
constexpr std::uint8_t LOAD_REQUEST_TYPE = 0x40;
constexpr std::uint8_t LOAD_REQUEST = 0xA0;
constexpr unsigned LOAD_TIMEOUT_MS = 300;
// CPU control register: 0x01 holds the 8051 in reset, 0x00 lets it run.
constexpr std::uint16_t CPUCS = 0xE600;
constexpr unsigned char CPU_HOLD = 0x01;
constexpr unsigned char CPU_RUN = 0x00;
constexpr unsigned char SUSPEND_COMMAND = 0xBD;
constexpr int CONFIGURATION = 1;
constexpr int INTERFACE = 0;
constexpr int ALT_SETTING = 0;
} // namespace

CypressFx2::CypressFx2(const std::string& name) : Device(name) {}

CypressFx2::~CypressFx2() { disconnect(); }

void CypressFx2::set_backend(std::shared_ptr<UsbBackend> backend)
{
    std::lock_guard<std::mutex> lock(mutex_);
    backend_ = std::move(backend);
}

UsbBackend& CypressFx2::backend()
{
    // libusb is initialized only when a real bus is wanted.
    if (!backend_)
        backend_ = std::make_shared<LibusbBackend>();
    return *backend_;
}

errcode_t CypressFx2::device_initialize(const boost::property_tree::ptree& node)
{
    vid_ = node.get_optional<std::uint16_t>("VendorID").value_or(VID);
    pid_ = node.get_optional<std::uint16_t>("ProductID").value_or(PID);
    hexfile_ =
        node.get_optional<std::string>("<xmlattr>.HexfileName").value_or(get_name() + ".hex");
    renumeration_delay_ =
        std::chrono::milliseconds(node.get_optional<unsigned>("<xmlattr>.RenumerationDelay")
                                      .value_or(DEFAULT_RENUMERATION_DELAY.count()));
    return errcode::success;
}

errcode_t CypressFx2::raw_connect()
{
    if (const errcode_t code = open_device(vid_, pid_))
        return code;
    if (const errcode_t code = load_eeprom(hexfile_))
        return code;
    if (const errcode_t code = disconnect())
        return code;
    // The FX2 drops off the bus and enumerates again running the new firmware.
    std::this_thread::sleep_for(renumeration_delay_);
    return open_device(vid_, pid_);
}

errcode_t CypressFx2::raw_disconnect()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (usb_handle_) {
        backend().release_interface(usb_handle_, INTERFACE);
        backend().close(usb_handle_);
        usb_handle_ = nullptr;
    }
    return errcode::success;
}

errcode_t CypressFx2::raw_reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!usb_handle_ || !write_cpucs(CPU_HOLD) || !write_cpucs(CPU_RUN))
        return errcode::device_io_failed;
    return errcode::success;
}

errcode_t CypressFx2::open_device(unsigned short vid, unsigned short pid)
{
    std::lock_guard<std::mutex> lock(mutex_);
    usb_handle_ = backend().open_device_with_vid_pid(vid, pid);
    if (!usb_handle_)
        return errcode::couldnt_connect;
    return configure();
}

errcode_t CypressFx2::configure()
{
    // A failed port reset leaves a device that may still take its configuration.
    backend().reset_device(usb_handle_);
    if (backend().set_configuration(usb_handle_, CONFIGURATION) != 0 ||
        backend().claim_interface(usb_handle_, INTERFACE) != 0 ||
        backend().set_interface_alt_setting(usb_handle_, INTERFACE, ALT_SETTING) != 0)
        return errcode::device_io_failed;
    return errcode::success;
}

errcode_t CypressFx2::load_eeprom(const std::string& hex_file_name)
{
    chip_tools::ucf_tools::A51HexReader image;
    if (const errcode_t code = image.open(hex_file_name))
        return code;

    std::lock_guard<std::mutex> lock(mutex_);
    if (!write_cpucs(CPU_HOLD))
        return errcode::device_io_failed;
    for (const auto& [address, bytes] : image) {
        std::vector<unsigned char> record = bytes; // the transfer takes mutable data
        const auto length = static_cast<std::uint16_t>(record.size());
        // A record that did not arrive whole would leave a corrupted program in RAM.
        if (write_ram(static_cast<std::uint16_t>(address), record.data(), length) != length)
            return errcode::device_io_failed;
    }
    return write_cpucs(CPU_RUN) ? errcode::success : errcode::device_io_failed;
}

int CypressFx2::write_ram(std::uint16_t address, unsigned char* data, std::uint16_t length)
{
    return backend().control_transfer(usb_handle_, LOAD_REQUEST_TYPE, LOAD_REQUEST, address, 0,
                                      data, length, LOAD_TIMEOUT_MS);
}

bool CypressFx2::write_cpucs(unsigned char value) { return write_ram(CPUCS, &value, 1) > 0; }

errcode_t CypressFx2::get_vid_pid(unsigned short& vid, unsigned short& pid)
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::uint16_t descriptor_vid = 0;
    std::uint16_t descriptor_pid = 0;
    if (!usb_handle_ || backend().get_vid_pid(usb_handle_, descriptor_vid, descriptor_pid) != 0)
        return errcode::device_io_failed;
    vid = descriptor_vid;
    pid = descriptor_pid;
    return errcode::success;
}

errcode_t CypressFx2::bulk_transfer(ENDPOINT ep, unsigned char* data, std::size_t length,
                                    std::size_t timeout)
{
    std::size_t transferred = 0;
    if (const errcode_t code = bulk_transfer(ep, data, length, timeout, transferred))
        return code;
    // With no data nothing moved, and that is what was asked.
    return !data || transferred == length ? errcode::success : errcode::device_io_failed;
}

errcode_t CypressFx2::bulk_transfer(ENDPOINT ep, unsigned char* data, std::size_t length,
                                    std::size_t timeout, std::size_t& transferred)
{
    if (!data)
        return errcode::success;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!usb_handle_)
        return errcode::device_io_failed;
    int count = 0;
    if (backend().bulk_transfer(usb_handle_, ep, data, static_cast<int>(length), &count,
                                static_cast<unsigned>(timeout)) != 0)
        return errcode::device_io_failed;
    transferred = static_cast<std::size_t>(count);
    return errcode::success;
}

errcode_t CypressFx2::suspend(std::size_t timeout)
{
    unsigned char command = SUSPEND_COMMAND;
    return bulk_transfer(EP2OUT, &command, 1, timeout);
}

bool CypressFx2::is_connected()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return usb_handle_ != nullptr;
}

} // namespace korvan::fx2

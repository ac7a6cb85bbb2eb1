#include <korvan/sim/SimulatedBoard.hpp>

#include "HexText.hpp"
#include "SimulatedBoardState.hpp"
// The library's own reading of port paths: the simulator is built with it.
#include "korvan/UsbPortPath.hpp"

#include <korvan/InstalledData.hpp>

#include <libusb.h>

#include <filesystem>
#include <mutex>
#include <optional>
#include <utility>

namespace korvan::sim {

namespace {

using Clock = BusPresence::Clock;

constexpr std::uint8_t LOADER_REQUEST_TYPE = 0x40;
constexpr std::uint8_t LOADER_REQUEST = 0xA0;
constexpr std::uint8_t DIRECTION_IN = 0x80;
// A standard request to the device, device to host, as libusb reads a string descriptor.
constexpr std::uint8_t STANDARD_IN = 0x80;
constexpr std::uint8_t GET_DESCRIPTOR = 0x06;
constexpr std::uint16_t STRING_TYPE = 3;
constexpr int CONFIGURATION = 1;
constexpr int INTERFACE = 0;
constexpr int ALT_SETTING = 0;

std::string ids_text(std::uint16_t vid, std::uint16_t pid)
{
    return hex_digits(vid, 4) + ":" + hex_digits(pid, 4);
}

bool is_out_endpoint(unsigned char endpoint)
{
    return endpoint == BoardFirmware::COMMAND_ENDPOINT ||
           endpoint == BoardFirmware::SUSPEND_ENDPOINT;
}

bool is_in_endpoint(unsigned char endpoint)
{
    return endpoint == BoardFirmware::REPLY_ENDPOINT || endpoint == BoardFirmware::LIST_ENDPOINT;
}

} // namespace

SimulatedBoard::SimulatedBoard() : state_(std::make_unique<State>()) {}

SimulatedBoard::~SimulatedBoard() = default;

void SimulatedBoard::set_present(bool present)
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    // Plugged in afresh the FX2 has only its loader: unplugging emptied the RAM.
    if (present)
        state_->bus_.plug_in();
    else
        state_->unplug();
}

void SimulatedBoard::set_renumeration_delay(std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    state_->bus_.settle(Clock::now());
    state_->bus_.set_renumeration_delay(delay);
}

void SimulatedBoard::set_reenumerates(bool reenumerates)
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    state_->bus_.settle(Clock::now());
    state_->bus_.set_reenumerates(reenumerates);
}

void SimulatedBoard::set_departure_delay(std::chrono::milliseconds delay)
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    state_->bus_.settle(Clock::now());
    state_->bus_.set_departure_delay(delay);
}

void SimulatedBoard::inject_fault(UsbStep step, UsbFault fault, unsigned skip)
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    state_->faults_.add(step, fault, skip);
}

void SimulatedBoard::override_next_reply(std::vector<std::uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    state_->firmware_.override_next_reply(std::move(bytes));
}

void SimulatedBoard::set_memory_errors(std::vector<std::uint8_t> bytes)
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    state_->firmware_.set_memory_errors(std::move(bytes));
}

void SimulatedBoard::set_testmode(std::uint8_t mode)
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    state_->firmware_.set_testmode(mode);
}

void SimulatedBoard::set_port_path(const std::string& port_path)
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    state_->port_path_ = port_path;
}

void SimulatedBoard::set_serial(const std::string& serial)
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    state_->serial_ = serial;
}

void SimulatedBoard::set_device_address(std::uint8_t address)
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    state_->bus_.settle(Clock::now());
    state_->address_ = address;
    state_->address_generation_ = state_->bus_.generation();
}

SimulatedChip& SimulatedBoard::chip() { return state_->chip_; }

std::vector<std::string> SimulatedBoard::journal() const
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    return state_->journal_;
}

void SimulatedBoard::set_journal_enabled(bool enabled)
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    state_->journal_enabled_ = enabled;
}

void SimulatedBoard::clear_journal()
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    state_->journal_.clear();
}

std::vector<std::string> SimulatedBoard::violations() const
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    return state_->violations_;
}

bool SimulatedBoard::firmware_running() const
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    return state_->firmware_running(Clock::now());
}

std::vector<std::uint8_t> SimulatedBoard::ram(std::uint16_t address, std::size_t length) const
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    return state_->loader_.ram(address, length);
}

bool SimulatedBoard::timer_running() const
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    return state_->firmware_.timer_running();
}

bool SimulatedBoard::func_test_running() const
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    return state_->firmware_.func_test_running();
}

bool SimulatedBoard::suspended() const
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    return state_->firmware_.suspended();
}

int SimulatedBoard::open_handles() const
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    return state_->handles_.open_count();
}

std::string SimulatedBoard::port_path() const
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    return state_->port_path_;
}

std::string SimulatedBoard::serial() const
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    return state_->serial_;
}

fx2::UsbHandle* SimulatedBoard::open_device_with_vid_pid(std::uint16_t vid, std::uint16_t pid)
{
    fx2::UsbHandle* handle = nullptr;
    open(vid, pid, handle);
    return handle;
}

int SimulatedBoard::open(std::uint16_t vid, std::uint16_t pid, fx2::UsbHandle*& handle)
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    State& s = *state_;
    const Clock::time_point now = Clock::now();
    s.bus_.settle(now);
    return s.open(vid == VID && pid == PID && s.bus_.on_bus(now), "open " + ids_text(vid, pid),
                  handle);
}

int SimulatedBoard::list_devices(std::uint16_t vid, std::uint16_t pid, bool read_serials,
                                 std::vector<fx2::UsbDeviceInfo>& devices)
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    State& s = *state_;
    const Clock::time_point now = Clock::now();
    s.bus_.settle(now);
    devices.clear();
    if (vid != VID || pid != PID || !s.bus_.on_bus(now))
        return LIBUSB_SUCCESS;
    fx2::UsbDeviceInfo device;
    device.port_path = s.port_path_;
    const std::optional<fx2::UsbPortPath> path = fx2::UsbPortPath::parse(s.port_path_);
    device.bus = path ? path->bus() : 0;
    device.address = s.address();
    device.vid = VID;
    device.pid = PID;
    if (read_serials)
        device.serial = s.serial_;
    devices.push_back(device);
    return LIBUSB_SUCCESS;
}

int SimulatedBoard::open_at(const std::string& port_path, fx2::UsbHandle*& handle)
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    State& s = *state_;
    const Clock::time_point now = Clock::now();
    s.bus_.settle(now);
    return s.open(port_path == s.port_path_ && s.bus_.on_bus(now), "open at " + port_path, handle);
}

void SimulatedBoard::close(fx2::UsbHandle* handle)
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    state_->journal_.push_back("close");
    state_->handles_.close(handle);
}

int SimulatedBoard::reset_device(fx2::UsbHandle* handle)
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    return state_->setup_request(handle, "reset_device", std::nullopt, true).result;
}

int SimulatedBoard::set_configuration(fx2::UsbHandle* handle, int configuration)
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    return state_
        ->setup_request(handle, "set_configuration " + std::to_string(configuration),
                        UsbStep::set_configuration, configuration == CONFIGURATION)
        .result;
}

int SimulatedBoard::claim_interface(fx2::UsbHandle* handle, int interface_number)
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    const State::Admission admission =
        state_->setup_request(handle, "claim_interface " + std::to_string(interface_number),
                              UsbStep::claim_interface, interface_number == INTERFACE);
    if (admission.handle)
        admission.handle->claimed = true;
    return admission.result;
}

int SimulatedBoard::release_interface(fx2::UsbHandle* handle, int interface_number)
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    const State::Admission admission =
        state_->setup_request(handle, "release_interface " + std::to_string(interface_number),
                              std::nullopt, interface_number == INTERFACE);
    if (admission.handle)
        admission.handle->claimed = false;
    return admission.result;
}

int SimulatedBoard::set_interface_alt_setting(fx2::UsbHandle* handle, int interface_number,
                                              int alt_setting)
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    return state_
        ->setup_request(handle,
                        "set_interface_alt_setting " + std::to_string(interface_number) + " " +
                            std::to_string(alt_setting),
                        UsbStep::set_alt_setting,
                        interface_number == INTERFACE && alt_setting == ALT_SETTING)
        .result;
}

int SimulatedBoard::control_transfer(fx2::UsbHandle* handle, std::uint8_t request_type,
                                     std::uint8_t request, std::uint16_t value, std::uint16_t index,
                                     unsigned char* data, std::uint16_t length,
                                     unsigned int /*timeout_ms*/)
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    State& s = *state_;
    const std::string request_text = hex_digits(request_type, 2) + " " + hex_digits(request, 2) +
                                     " " + hex_digits(value, 4) + " " + hex_digits(index, 4);
    if (s.journal_enabled_) {
        std::string line = "control " + request_text;
        if ((request_type & DIRECTION_IN) != 0)
            line += ": in " + std::to_string(length);
        else if (length > 0 && data != nullptr)
            line += ": " + hex_bytes(data, length);
        s.journal_.push_back(line);
    }

    const State::Admission admission = s.admit(handle, "control transfer");
    if (!admission.handle)
        return admission.result;
    if (request_type == STANDARD_IN && request == GET_DESCRIPTOR && value >> 8 == STRING_TYPE)
        return s.string_descriptor(static_cast<std::uint8_t>(value & 0xFF), data, length);
    if (request_type != LOADER_REQUEST_TYPE || request != LOADER_REQUEST || index != 0) {
        s.violations_.push_back("control request " + request_text + " is not the loader's");
        return LIBUSB_ERROR_PIPE;
    }
    if (const int refused = s.loader_.check(value, data, length))
        return refused;
    std::size_t moved = length;
    if (const std::optional<UsbFault> fault = s.faults_.take(UsbStep::control_transfer)) {
        if (*fault != UsbFault::short_transfer)
            return s.fail(*fault, LIBUSB_ERROR_PIPE);
        moved = length == 0 ? 0 : length - 1u;
    }
    switch (s.loader_.write(value, data, moved)) {
    case Fx2Loader::Release::none:
        break;
    case Fx2Loader::Release::restart:
        if (s.firmware_started_)
            s.firmware_.restart();
        break;
    case Fx2Loader::Release::download:
        // The new code disconnects from the bus at once and enumerates again later.
        s.firmware_.restart();
        s.firmware_started_ = true;
        s.bus_.leave(Clock::now());
        break;
    }
    return static_cast<int>(moved);
}

int SimulatedBoard::bulk_transfer(fx2::UsbHandle* handle, unsigned char endpoint,
                                  unsigned char* data, int length, int* transferred,
                                  unsigned int /*timeout_ms*/)
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    State& s = *state_;
    const bool out = (endpoint & DIRECTION_IN) == 0;
    const std::string endpoint_text = hex_digits(endpoint, 2);
    if (s.journal_enabled_) {
        std::string line = (out ? "bulk out " : "bulk in ") + endpoint_text;
        if (!out)
            line += ": " + std::to_string(length);
        else if (length > 0 && data != nullptr)
            line += ": " + hex_bytes(data, static_cast<std::size_t>(length));
        s.journal_.push_back(line);
    }

    const State::Admission admission = s.admit(handle, "bulk transfer");
    if (!admission.handle)
        return admission.result;
    if (transferred)
        *transferred = 0;
    if (!(out ? is_out_endpoint(endpoint) : is_in_endpoint(endpoint))) {
        s.violations_.push_back("bulk transfer on unknown endpoint 0x" + endpoint_text);
        return LIBUSB_ERROR_NOT_FOUND;
    }
    if (length < 0 || (length > 0 && data == nullptr)) {
        s.violations_.push_back("bulk transfer on 0x" + endpoint_text + " of " +
                                std::to_string(length) + " bytes without a buffer");
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    if (!admission.handle->claimed) {
        s.violations_.push_back("bulk transfer on 0x" + endpoint_text +
                                " with interface 0 not claimed");
        return LIBUSB_ERROR_IO;
    }
    // Without firmware nothing serves the bulk endpoints: the FX2 stalls them.
    if (!s.firmware_running(Clock::now()))
        return LIBUSB_ERROR_PIPE;

    bool short_by_one = false;
    if (const std::optional<UsbFault> fault =
            s.faults_.take(out ? UsbStep::bulk_out : UsbStep::bulk_in)) {
        if (*fault != UsbFault::short_transfer)
            return s.fail(*fault, LIBUSB_ERROR_IO);
        short_by_one = true;
    }
    const auto size = static_cast<std::size_t>(length);
    if (!out)
        return s.firmware_.send(endpoint, data, size, transferred, short_by_one);
    if (short_by_one) {
        // The last packet never arrived, so the firmware sees no command at all.
        if (transferred)
            *transferred = length == 0 ? 0 : length - 1;
        return 0;
    }
    s.firmware_.receive(endpoint, data, size);
    if (transferred)
        *transferred = length;
    return 0;
}

int SimulatedBoard::get_vid_pid(fx2::UsbHandle* handle, std::uint16_t& vid, std::uint16_t& pid)
{
    std::lock_guard<std::mutex> lock(state_->mutex_);
    state_->journal_.push_back("get_vid_pid");
    const State::Admission admission = state_->admit(handle, "get_vid_pid");
    if (!admission.handle)
        return admission.result;
    // The FX2 keeps its ids across re-enumeration: the firmware does not change them.
    vid = VID;
    pid = PID;
    return 0;
}

// In the data folder of the library's prefix, installed or the build tree's. A copy that is not
// there fails the connect, which names the file looked for; empty when the library's own file
// cannot be named.
std::string firmware_path()
{
    std::string data;
    if (installed_data_folder(data) != chip_tools::errcode::success)
        return {};
    return (std::filesystem::path(data) / "sim" / "fx2.hex").string();
}

} // namespace korvan::sim

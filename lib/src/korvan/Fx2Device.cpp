#include <korvan/Fx2Device.hpp>

#include "LibusbBackend.hpp"
#include "chip_tools/basic/PlainDecimal.hpp"
#include "korvan/UsbPortPath.hpp"

#include <libusb.h>

#include <chip_tools/ucf_tools/A51_Memory.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <optional>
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
// The program RAM the loader writes, 16 KiB from address 0: all of a firmware image must fit.
constexpr std::size_t PROGRAM_RAM_SIZE = 0x4000;
constexpr unsigned char CPU_HOLD = 0x01;
constexpr unsigned char CPU_RUN = 0x00;
constexpr unsigned char SUSPEND_COMMAND = 0xBD;
constexpr int CONFIGURATION = 1;
constexpr int INTERFACE = 0;
constexpr int ALT_SETTING = 0;

// In the order of the ports, whatever order the bus gave them in.
void sort_by_port(std::vector<UsbDeviceInfo>& boards)
{
    std::sort(boards.begin(), boards.end(), [](const UsbDeviceInfo& a, const UsbDeviceInfo& b) {
        return UsbPortPath::precedes(a.port_path, b.port_path);
    });
}

std::string hex_text(unsigned value, int digits)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, value);
    return text;
}

// "02 01": the bytes of a transfer in hexadecimal, for the debug log.
std::string byte_list(const unsigned char* data, std::size_t length)
{
    std::string text;
    char byte[4];
    for (std::size_t at = 0; at < length; ++at) {
        std::snprintf(byte, sizeof byte, at == 0 ? "%02X" : " %02X", data[at]);
        text += byte;
    }
    return text;
}
} // namespace

CypressFx2::CypressFx2(const std::string& name) : Device(name) {}

CypressFx2::~CypressFx2()
{
    disconnect();
    // A board that failed to the end still gets its count of repeats in the log.
    std::lock_guard<std::mutex> lock(mutex_);
    close_burst();
}

void CypressFx2::set_backend(std::shared_ptr<UsbBackend> backend)
{
    std::lock_guard<std::mutex> lock(mutex_);
    backend_ = std::move(backend);
}

void CypressFx2::set_firmware_folder(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(mutex_);
    firmware_folder_ = folder;
}

void CypressFx2::set_firmware_check(FirmwareCheck check)
{
    std::lock_guard<std::mutex> lock(mutex_);
    firmware_check_ = std::move(check);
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
    {
        // A check belongs to the configuration it was set for.
        std::lock_guard<std::mutex> lock(mutex_);
        firmware_check_ = {};
    }
    hexfile_ =
        node.get_optional<std::string>("<xmlattr>.HexfileName").value_or(get_name() + ".hex");
    renumeration_delay_ = DEFAULT_RENUMERATION_DELAY;
    // A pause out of range would have connect wait days for a board that is not coming back:
    // "-1" read as unsigned is 49.7 days.
    if (const auto text = node.get_optional<std::string>("<xmlattr>.RenumerationDelay")) {
        const auto value = chip_tools::plain_decimal(*text);
        if (!value || *value > static_cast<unsigned long>(MAX_RENUMERATION_DELAY.count()))
            return refuse_configuration("RenumerationDelay \"" + *text +
                                        "\" is not a time in milliseconds from 0 to " +
                                        std::to_string(MAX_RENUMERATION_DELAY.count()));
        renumeration_delay_ = std::chrono::milliseconds(*value);
    }
    board_ = BoardChoice();
    if (const auto value = node.get_optional<std::string>("<xmlattr>.Board")) {
        const std::optional<BoardChoice> choice = BoardChoice::parse(*value);
        if (!choice)
            return refuse_configuration(BoardChoice::refusal(*value));
        board_ = *choice;
    }
    return errcode::success;
}

errcode_t CypressFx2::choose_board(const std::string& value)
{
    if (value.empty()) {
        board_ = BoardChoice();
        return errcode::success;
    }
    const std::optional<BoardChoice> choice = BoardChoice::parse(value);
    if (!choice) {
        error(BoardChoice::refusal(value));
        return errcode::incorrect_data_value;
    }
    board_ = *choice;
    return errcode::success;
}

errcode_t CypressFx2::list_boards(std::vector<UsbDeviceInfo>& boards)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (const int result = backend().list_devices(vid_, pid_, true, boards)) {
        error(std::string("listing the USB devices failed: ") + usb_error_name(result));
        return errcode::device_io_failed;
    }
    sort_by_port(boards);
    return errcode::success;
}

void CypressFx2::set_ready_check(std::function<bool()> ready) { ready_check_ = std::move(ready); }

void CypressFx2::set_connect_progress(ConnectProgress progress) { progress_ = std::move(progress); }

std::string CypressFx2::firmware_file() const { return hexfile_; }

void CypressFx2::report(ConnectStage stage)
{
    if (progress_)
        progress_(stage);
}

errcode_t CypressFx2::raw_connect()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        last_failure_.clear();
    }
    report(ConnectStage::loading_firmware);
    // Judged before the board is touched: a refused file sends nothing to it.
    const std::string firmware = firmware_to_load();
    std::string port_path;
    errcode_t code = firmware.empty() ? errcode::failed_open_file : locate_board(port_path);
    if (code == errcode::success)
        code = open_device(port_path);
    if (code == errcode::success)
        code = load_eeprom(firmware);
    if (code == errcode::success)
        code = disconnect();
    if (code == errcode::success) {
        report(ConnectStage::waiting_for_board);
        code = reopen_when_back(port_path);
    }
    if (code != errcode::success) {
        // A failed connect leaves nothing open behind it, so the next one starts clean.
        std::lock_guard<std::mutex> lock(mutex_);
        close_handle();
        // A connect given up between two looks has no failure to tell.
        if (!last_failure_.empty())
            note_connect_problem(last_failure_);
    }
    return code;
}

errcode_t CypressFx2::locate_board(std::string& port_path)
{
    port_path.clear();
    if (!board_.chosen())
        return errcode::success;
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<UsbDeviceInfo> found;
    // Reading a serial opens the device, so serials are read only to find a board by one.
    if (const int result = backend().list_devices(vid_, pid_, !board_.by_port_path(), found)) {
        log_usb_failure("listing the USB devices", result);
        return errcode::couldnt_connect;
    }
    // A refusal names the boards found as a listing does.
    sort_by_port(found);
    const std::vector<UsbDeviceInfo> chosen = board_.select(found);
    if (chosen.size() != 1) {
        log_failure(chosen.empty() ? board_.not_found(found, usb_ids_text(vid_, pid_))
                                   : board_.ambiguous(chosen));
        return errcode::couldnt_connect;
    }
    port_path = chosen.front().port_path;
    return errcode::success;
}

errcode_t CypressFx2::reopen_when_back(const std::string& port_path)
{
    // The FX2 drops off the bus and enumerates again running the new firmware, mostly well
    // within the pause allowed: it is looked for again and again rather than once at the end.
    using Clock = std::chrono::steady_clock;
    const Clock::time_point deadline = Clock::now() + renumeration_delay_;
    Clock::time_point next = std::min(Clock::now() + FIRST_LOOK, deadline);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        looking_ = true;
        last_failure_.clear();
    }
    for (;;) {
        if (!connect_cancellation().sleep_until(next)) {
            // Nothing is open between two looks, so there is nothing to close.
            std::lock_guard<std::mutex> lock(mutex_);
            looking_ = false;
            return errcode::couldnt_connect;
        }
        const bool last_look = Clock::now() >= deadline;
        errcode_t code = open_device(port_path);
        if (code == errcode::success && ready_check_ && !ready_check_()) {
            std::lock_guard<std::mutex> lock(mutex_);
            close_handle();
            last_failure_ = "the device found does not answer as the board";
            code = errcode::couldnt_connect;
        }
        // Only a board that is not there (yet) is looked for again; one that is there and
        // refuses its configuration will not change its mind.
        if (code != errcode::couldnt_connect || last_look) {
            std::lock_guard<std::mutex> lock(mutex_);
            looking_ = false;
            if (code == errcode::couldnt_connect)
                log_failure("the board did not come back within " +
                            std::to_string(renumeration_delay_.count()) + " ms: " + last_failure_);
            else if (code != errcode::success)
                error(last_failure_);
            return code;
        }
        // From the end of this look: a slow one must not be followed by a burst of looks.
        next = std::min(Clock::now() + LOOK_INTERVAL, deadline);
    }
}

errcode_t CypressFx2::raw_disconnect()
{
    std::lock_guard<std::mutex> lock(mutex_);
    close_burst();
    close_handle();
    return errcode::success;
}

void CypressFx2::close_handle()
{
    if (!usb_handle_)
        return;
    backend().release_interface(usb_handle_, INTERFACE);
    backend().close(usb_handle_);
    usb_handle_ = nullptr;
}

errcode_t CypressFx2::raw_reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!usb_handle_)
        return errcode::device_io_failed;
    if (const errcode_t code = write_cpucs(CPU_HOLD))
        return code;
    return write_cpucs(CPU_RUN);
}

errcode_t CypressFx2::open_device(const std::string& port_path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Opening again must not leave the previous handle open and unreachable.
    close_handle();
    const int result = port_path.empty() ? backend().open(vid_, pid_, usb_handle_)
                                         : backend().open_at(port_path, usb_handle_);
    if (result != LIBUSB_SUCCESS) {
        usb_handle_ = nullptr;
        log_usb_failure(port_path.empty() ? "open " + usb_ids_text(vid_, pid_)
                                          : "open at USB port " + port_path,
                        result);
        return errcode::couldnt_connect;
    }
    if (const errcode_t code = configure()) {
        close_handle();
        return code;
    }
    return errcode::success;
}

errcode_t CypressFx2::configure()
{
    // A failed port reset leaves a device that may still take its configuration.
    backend().reset_device(usb_handle_);
    if (const int result = backend().set_configuration(usb_handle_, CONFIGURATION))
        return usb_step_failed("set configuration 1", result);
    if (const int result = backend().claim_interface(usb_handle_, INTERFACE))
        return usb_step_failed("claim interface 0", result);
    if (const int result = backend().set_interface_alt_setting(usb_handle_, INTERFACE, ALT_SETTING))
        return usb_step_failed("alternate setting 0 of interface 0", result);
    return errcode::success;
}

errcode_t CypressFx2::usb_step_failed(const std::string& step, int result)
{
    log_usb_failure(step, result);
    // A device that left the bus is not there: while the board is looked for, the loader
    // leaving between the open and its configuration is met again and again.
    return result == LIBUSB_ERROR_NO_DEVICE ? errcode::couldnt_connect : errcode::device_io_failed;
}

void CypressFx2::log_usb_failure(const std::string& step, int result)
{
    log_failure(step + " failed: " + usb_error_name(result));
}

void CypressFx2::log_failure(const std::string& text)
{
    last_failure_ = text;
    if (!looking_)
        error(text);
}

std::string CypressFx2::firmware_to_load()
{
    const std::string path = find_firmware(hexfile_);
    if (path.empty())
        return {};
    std::unique_lock<std::mutex> lock(mutex_);
    const FirmwareCheck check = firmware_check_;
    lock.unlock();
    if (!check)
        return path;
    const std::string why = check(path);
    if (why.empty())
        return path;
    std::error_code ignored;
    lock.lock();
    log_failure("not using the firmware file " +
                std::filesystem::absolute(path, ignored).lexically_normal().string() + ": " + why);
    return {};
}

errcode_t CypressFx2::load_eeprom(const std::string& path)
{
    chip_tools::ucf_tools::A51HexReader image(PROGRAM_RAM_SIZE);
    const errcode_t opened = image.open(path);
    std::lock_guard<std::mutex> lock(mutex_);
    if (opened != errcode::success) {
        const std::string& why = image.problem();
        log_failure("firmware file " + path + ": " + errcode::err_to_str(opened) +
                    (why.empty() ? "" : ", " + why));
        return opened;
    }
    if (const errcode_t code = write_cpucs(CPU_HOLD))
        return code;
    for (const auto& [address, bytes] : image) {
        std::vector<unsigned char> record = bytes; // the transfer takes mutable data
        // A record that did not arrive whole would leave a corrupted program in RAM.
        if (const errcode_t code =
                write_ram(static_cast<std::uint16_t>(address), record.data(),
                          static_cast<std::uint16_t>(record.size()),
                          "firmware record at " + hex_text(static_cast<unsigned>(address), 4)))
            return code;
    }
    return write_cpucs(CPU_RUN);
}

std::string CypressFx2::find_firmware(const std::string& hex_file_name)
{
    namespace fs = std::filesystem;
    std::error_code ignored;
    const fs::path named(hex_file_name);
    if (fs::exists(named, ignored))
        return hex_file_name;
    std::string tried = fs::absolute(named, ignored).string();
    if (named.is_relative()) {
        std::unique_lock<std::mutex> lock(mutex_);
        const std::string folder = firmware_folder_;
        lock.unlock();
        if (!folder.empty()) {
            const fs::path beside = fs::path(folder) / named;
            if (fs::exists(beside, ignored))
                return beside.string();
            tried += " or " + beside.string();
        }
    }
    std::lock_guard<std::mutex> lock(mutex_);
    log_failure("no firmware file at " + tried);
    return {};
}

errcode_t CypressFx2::write_ram(std::uint16_t address, unsigned char* data, std::uint16_t length,
                                const std::string& what)
{
    const int result = backend().control_transfer(usb_handle_, LOAD_REQUEST_TYPE, LOAD_REQUEST,
                                                  address, 0, data, length, LOAD_TIMEOUT_MS);
    if (result < 0)
        return usb_step_failed(what, result);
    if (result != length) {
        log_failure(what + " failed: " + std::to_string(result) + " of " + std::to_string(length) +
                    " bytes written");
        return errcode::device_io_failed;
    }
    return errcode::success;
}

errcode_t CypressFx2::write_cpucs(unsigned char value)
{
    return write_ram(CPUCS, &value, 1,
                     value == CPU_HOLD ? "holding the 8051 in reset" : "releasing the 8051");
}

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
    return move_bulk(ep, data, length, timeout, transferred, true);
}

errcode_t CypressFx2::bulk_transfer(ENDPOINT ep, unsigned char* data, std::size_t length,
                                    std::size_t timeout, std::size_t& transferred)
{
    return move_bulk(ep, data, length, timeout, transferred, false);
}

errcode_t CypressFx2::move_bulk(ENDPOINT ep, unsigned char* data, std::size_t length,
                                std::size_t timeout, std::size_t& transferred, bool whole)
{
    // With no data nothing moves, and that is what was asked.
    if (!data)
        return errcode::success;
    std::lock_guard<std::mutex> lock(mutex_);
    if (!usb_handle_)
        return bulk_failed(ep, "the board is not open");
    int count = 0;
    if (const int result = backend().bulk_transfer(usb_handle_, ep, data, static_cast<int>(length),
                                                   &count, static_cast<unsigned>(timeout))) {
        // A board that has left the bus will not come back to this handle: closing it lets
        // everyone see the link is down, and a connect open it afresh.
        if (result == LIBUSB_ERROR_NO_DEVICE)
            close_handle();
        return bulk_failed(ep, usb_error_name(result));
    }
    if (whole && static_cast<std::size_t>(count) != length)
        return bulk_failed(ep, std::to_string(count) + " of " + std::to_string(length) +
                                   " bytes moved");
    transferred = static_cast<std::size_t>(count);
    if (debugging())
        debug("bulk " + hex_text(ep, 2) + ((ep & LIBUSB_ENDPOINT_IN) ? " in: " : " out: ") +
              byte_list(data, transferred));
    if (burst_.open())
        close_burst();
    return errcode::success;
}

errcode_t CypressFx2::bulk_failed(ENDPOINT ep, const std::string& why)
{
    const std::string text = "bulk transfer on endpoint " + hex_text(ep, 2) + " failed: " + why;
    // While the board is looked for, a failing probe is only the latest reason it was not found.
    if (looking_)
        last_failure_ = text;
    else
        burst_.failed(text, [this](const std::string& line) { error(line); });
    return errcode::device_io_failed;
}

void CypressFx2::close_burst()
{
    burst_.ended([this](const std::string& line) { error(line); });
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

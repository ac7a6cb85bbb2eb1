#pragma once

#include <chip_tools/basic/Device.hpp>
#include <chip_tools/basic/ErrorCodes.hpp>
#include <chip_tools/basic/FailureBurst.hpp>
#include <korvan/BoardChoice.hpp>
#include <korvan/ConnectProgress.hpp>
#include <korvan/UsbBackend.hpp>
#include <korvan/UsbDeviceInfo.hpp>

#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace korvan::fx2 {

// The USB link to the board's Cypress FX2. Connecting finds the FX2 by its ids (the first one,
// or the board chosen among several by its USB port path or serial), downloads the board
// firmware into its RAM with the 8051 held in reset, and looks for it again and again until it
// is back running the firmware (first after FIRST_LOOK, then every LOOK_INTERVAL, at most the
// RenumerationDelay, and no longer once the connect is cancelled); a chosen board is looked for
// at its port path only, whatever ids it comes back with. Then it offers synchronous bulk
// transfers.
class CypressFx2 : public chip_tools::Device {
public:
    // Asked about the firmware file a connect is to download, before the board is opened:
    // empty to go on, else why the file must not be used.
    using FirmwareCheck = std::function<std::string(const std::string& path)>;

    enum ENDPOINT : unsigned char {
        EP1OUT = 0x01,
        EP2OUT = 0x02,
        EP4OUT = 0x04,
        EP6OUT = 0x06,
        EP8OUT = 0x08,
        EP1IN = 0x81,
        EP2IN = 0x82,
        EP4IN = 0x84,
        EP6IN = 0x86,
        EP8IN = 0x88,
    };

    static constexpr std::uint16_t VID = 0x04B4; // Cypress
    static constexpr std::uint16_t PID = 0x8613; // FX2 without firmware
    // The FX2 leaves the bus when its 8051 starts the new firmware and enumerates again;
    // this is how long that takes at most.
    static constexpr std::chrono::milliseconds DEFAULT_RENUMERATION_DELAY{3000};
    // A pause a configuration may ask for: a board not back within a minute is not coming.
    static constexpr std::chrono::milliseconds MAX_RENUMERATION_DELAY{60000};
    // When the board is first looked for after the download, and how long after the end of one
    // look the next one comes. A look costs a listing of the bus while the FX2 is away, and the
    // ready check tells the loader still on its way out from the board that came back, so the
    // looks come early and often: the board is connected within a look of its return.
    static constexpr std::chrono::milliseconds FIRST_LOOK{5};
    static constexpr std::chrono::milliseconds LOOK_INTERVAL{5};

    explicit CypressFx2(const std::string& name);
    // Disconnects through the lifecycle, closing the link of a used device.
    ~CypressFx2() override;

    CypressFx2(const CypressFx2&) = delete;
    CypressFx2& operator=(const CypressFx2&) = delete;

    // Replaces the USB backend; call before connecting. Without one, libusb is used.
    void set_backend(std::shared_ptr<UsbBackend> backend);
    // Where the configuration that names the firmware lies: a relative HexfileName missing
    // from the working folder is looked for there.
    void set_firmware_folder(const std::string& folder);
    // Whoever knows where the configuration came from judges its firmware file: a refused
    // file fails the connect, naming the file and why, with nothing sent to the board. Every
    // configuration starts without a check; set it after initialize.
    void set_firmware_check(FirmwareCheck check);
    // Whether the device reopened after the download is the board running its firmware; an
    // FX2 that has not left the bus yet opens as well, but does not answer. Called on the
    // connecting thread with the device open and no lock held. Without one, opening suffices.
    void set_ready_check(std::function<bool()> ready);
    // Told the stages of each connect; set before connecting.
    void set_connect_progress(ConnectProgress progress);
    // The board firmware as the configuration names it (HexfileName).
    std::string firmware_file() const;
    // Chooses the board the next connect opens, as the configuration's Board attribute does
    // (see BoardChoice); an empty value chooses none. A later initialize takes the
    // configuration's choice. incorrect_data_value, with the choice unchanged, for a value that
    // names no board.
    chip_tools::errcode::errcode_t choose_board(const std::string& value);
    // The FX2s on the bus with the configured ids, with their serials; nothing is connected.
    // The board firmware keeps the FX2's ids, so a board running it is listed as well.
    chip_tools::errcode::errcode_t list_boards(std::vector<UsbDeviceInfo>& boards);

    chip_tools::errcode::errcode_t get_vid_pid(unsigned short& vid, unsigned short& pid);
    // Moves exactly length bytes or fails; a null data pointer moves nothing and succeeds.
    chip_tools::errcode::errcode_t bulk_transfer(ENDPOINT ep, unsigned char* data,
                                                 std::size_t length, std::size_t timeout);
    // Moves up to length bytes and reports how many.
    chip_tools::errcode::errcode_t bulk_transfer(ENDPOINT ep, unsigned char* data,
                                                 std::size_t length, std::size_t timeout,
                                                 std::size_t& transferred);
    // Sends the suspend byte 0xBD on EP2OUT.
    chip_tools::errcode::errcode_t suspend(std::size_t timeout);
    bool is_connected();

private:
    chip_tools::errcode::errcode_t raw_connect() override;
    chip_tools::errcode::errcode_t raw_disconnect() override;
    // Restarts the 8051 with the firmware already in RAM; the device is not reopened.
    chip_tools::errcode::errcode_t raw_reset() override;
    chip_tools::errcode::errcode_t
    device_initialize(const boost::property_tree::ptree& node) override;

    // The port path of the board chosen, empty when none is; fails when it is not on the bus.
    chip_tools::errcode::errcode_t locate_board(std::string& port_path);
    // Opens the device at port_path, or the first with the ids when it is empty. Closes a handle
    // still open first; a handle that cannot be configured is closed again.
    chip_tools::errcode::errcode_t open_device(const std::string& port_path);
    // Looks for the board running its firmware, at port_path as open_device does, until it
    // answers or the pause allowed is over.
    chip_tools::errcode::errcode_t reopen_when_back(const std::string& port_path);
    void report(ConnectStage stage);
    chip_tools::errcode::errcode_t configure();
    // The firmware file to download, found and let through the check; empty, logged, when
    // there is none or it is refused.
    std::string firmware_to_load();
    // Downloads the image in path into RAM (not into an EEPROM, whatever the name says).
    chip_tools::errcode::errcode_t load_eeprom(const std::string& path);
    // The firmware file to read: as named when it exists (relative to the working folder), else
    // beside the configuration; empty, logged with both places, when neither.
    std::string find_firmware(const std::string& hex_file_name);
    // The FX2's built-in firmware-load request: writes data to RAM at address, all of it or a
    // failure logged as what.
    chip_tools::errcode::errcode_t write_ram(std::uint16_t address, unsigned char* data,
                                             std::uint16_t length, const std::string& what);
    chip_tools::errcode::errcode_t write_cpucs(unsigned char value);
    chip_tools::errcode::errcode_t move_bulk(ENDPOINT ep, unsigned char* data, std::size_t length,
                                             std::size_t timeout, std::size_t& transferred,
                                             bool whole);
    UsbBackend& backend();

    // Under mutex_: closing the handle, and logging what failed. Every USB failure is logged
    // at error level with the step and the libusb error name, so a log tells a missing
    // access right (LIBUSB_ERROR_ACCESS) from an absent board (LIBUSB_ERROR_NOT_FOUND).
    void close_handle();
    chip_tools::errcode::errcode_t usb_step_failed(const std::string& step, int result);
    void log_usb_failure(const std::string& step, int result);
    // Keeps a failure as the latest of the connect, the cause a failed connect reports, and
    // logs it unless the board is being looked for: one look in thirty failing is no news.
    void log_failure(const std::string& text);
    // A failing transfer repeats at every poll; the burst keeps it to two lines.
    chip_tools::errcode::errcode_t bulk_failed(ENDPOINT ep, const std::string& why);
    void close_burst();

    // Orders every use of the handle; never held across the re-enumeration pause.
    std::mutex mutex_;
    std::shared_ptr<UsbBackend> backend_;
    UsbHandle* usb_handle_ = nullptr;
    chip_tools::FailureBurst burst_;
    bool looking_ = false;
    std::string last_failure_;
    std::function<bool()> ready_check_;
    ConnectProgress progress_;
    std::uint16_t vid_ = VID;
    std::uint16_t pid_ = PID;
    std::string hexfile_ = "fx2.hex";
    BoardChoice board_;
    std::string firmware_folder_;
    FirmwareCheck firmware_check_;
    std::chrono::milliseconds renumeration_delay_ = DEFAULT_RENUMERATION_DELAY;
};

} // namespace korvan::fx2

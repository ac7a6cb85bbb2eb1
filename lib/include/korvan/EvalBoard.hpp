#pragma once

#include <chip_tools/basic/Device.hpp>
#include <chip_tools/basic/ErrorCodes.hpp>
#include <korvan/ConnectProgress.hpp>
#include <korvan/Fx2Device.hpp>
#include <korvan/SpiObserver.hpp>
#include <korvan/UsbBackend.hpp>

#include <boost/property_tree/ptree.hpp>

#include <atomic>
#include <cstddef>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace korvan {

// The evaluation board's command protocol: each function is a short command packet to the
// board firmware on EP1OUT, most followed by a fixed-size reply on EP1IN.
//
// The board is Lockable. Each command with its reply runs under the lock, so two threads
// never read each other's replies; a caller whose operation takes several exchanges holds
// the board (std::lock_guard<EvalBoard>) for all of them.
//
// Successful SPI exchanges are reported to the SPI observer once the board is free: those made
// while a caller holds the board wait, in order, until its outermost unlock, and are then
// delivered on the unlocking thread. Reports of different threads may reach the observer
// concurrently.
class EvalBoard : public chip_tools::Device {
public:
    // Element 0 is an 8-bit value, element 1 a 24-bit value; their meaning is the firmware's.
    using MemoryError = std::tuple<unsigned char, unsigned int>;

    // The levels the board was last told to put on the chip's pins, whoever told it (the
    // connect sequence, the window, a script); a level is unknown from a disconnect until a
    // command for its pin has gone through, and a failed command leaves the level it had.
    struct Pins {
        std::optional<bool> direct;
        std::optional<bool> pwdn;
    };

    static constexpr fx2::CypressFx2::ENDPOINT EPOUT = fx2::CypressFx2::EP1OUT;
    static constexpr fx2::CypressFx2::ENDPOINT EPIN = fx2::CypressFx2::EP1IN;
    static constexpr fx2::CypressFx2::ENDPOINT EPBIGIN = fx2::CypressFx2::EP2IN;
    static constexpr std::size_t BULK_TIMEOUT = 1000; // milliseconds, every transfer
    // Milliseconds the reopened FX2 has to answer before it is taken for one still on its way.
    static constexpr std::size_t PROBE_TIMEOUT = 100;
    static constexpr std::size_t MEMORY_ERRORS_BYTES = 0x4000;
    // Room a caller of get_memory_errors must give: a full reply of 4-byte records.
    static constexpr std::size_t MAX_MEMORY_ERRORS = MEMORY_ERRORS_BYTES / 4;

    explicit EvalBoard(const std::string& name);
    ~EvalBoard() override;

    EvalBoard(const EvalBoard&) = delete;
    EvalBoard& operator=(const EvalBoard&) = delete;

    // Passes the backend to the FX2 device; call before connecting.
    void set_usb_backend(std::shared_ptr<fx2::UsbBackend> backend);
    // Where the configuration lies, so a relative firmware file can be found beside it.
    void set_firmware_folder(const std::string& folder);
    // Judges the firmware file before each connect (see CypressFx2::set_firmware_check).
    void set_firmware_check(fx2::CypressFx2::FirmwareCheck check);
    // Told the stages of each connect; set before connecting.
    void set_connect_progress(ConnectProgress progress);
    // The board firmware as the configuration names it.
    std::string firmware_file() const;
    // The board to open among several on the host, by USB port path or serial, for the next
    // connect (see CypressFx2::choose_board); the configuration's Board attribute does the same.
    chip_tools::errcode::errcode_t choose_board(const std::string& value);
    // The FX2 boards on the bus, without connecting anything (see CypressFx2::list_boards).
    chip_tools::errcode::errcode_t list_boards(std::vector<fx2::UsbDeviceInfo>& boards);
    // The firmware id the board gave when it was last connected, 0 before.
    unsigned char firmware_id() const;
    // Whether the USB link is open: false before connecting and once the board has gone.
    bool is_open();
    // How many connects have succeeded, so a watcher can tell a board connected again.
    unsigned connections() const;
    // Read without a word to the board and without waiting for it.
    Pins pins() const;

    void lock();
    void unlock();
    bool try_lock();

    // Replaces the SPI observer; an empty function removes it. Any thread, any time, also from
    // inside the observer: one already running keeps its own copy until it returns.
    void set_spi_observer(SpiObserver observer);

    chip_tools::errcode::errcode_t get_fw_id(unsigned char& id);
    chip_tools::errcode::errcode_t get_spi_capacity(unsigned char& capacity);
    // One SPI transfer of the low 24 bits of write; read gets the 24 bits shifted out.
    chip_tools::errcode::errcode_t spi_wr(unsigned int write, unsigned int& read);
    chip_tools::errcode::errcode_t spi_rd(unsigned int write, unsigned int& read);
    chip_tools::errcode::errcode_t get_out(bool& state);
    chip_tools::errcode::errcode_t set_direct(bool state);
    chip_tools::errcode::errcode_t set_pwdn(bool state);
    chip_tools::errcode::errcode_t start_timer(bool start);
    chip_tools::errcode::errcode_t get_timer_count(unsigned int& count);
    chip_tools::errcode::errcode_t start_func_test(bool start);
    chip_tools::errcode::errcode_t get_memory_errors(unsigned int& num_of_errors);
    // errors must have room for MAX_MEMORY_ERRORS entries.
    chip_tools::errcode::errcode_t get_memory_errors(MemoryError* errors, unsigned int& count);
    chip_tools::errcode::errcode_t get_testmode(char& mode);
    chip_tools::errcode::errcode_t fx2_suspend();
    chip_tools::errcode::errcode_t get_vid_pid(unsigned short& vid, unsigned short& pid);

private:
    // The start-up pin sequence; leaves direct mode off and the chip powered down.
    chip_tools::errcode::errcode_t raw_connect() override;
    chip_tools::errcode::errcode_t raw_disconnect() override;
    chip_tools::errcode::errcode_t raw_reset() override;
    chip_tools::errcode::errcode_t
    device_initialize(const boost::property_tree::ptree& node) override;

    chip_tools::errcode::errcode_t send(std::initializer_list<unsigned char> request,
                                        std::size_t timeout = BULK_TIMEOUT);
    // A pin command, remembered once it has gone through.
    chip_tools::errcode::errcode_t set_pin(unsigned char command, bool level);
    void forget_pins();
    // A command and its reply of exactly length bytes, as one exchange.
    chip_tools::errcode::errcode_t query(std::initializer_list<unsigned char> request,
                                         unsigned char* reply, std::size_t length,
                                         std::size_t timeout = BULK_TIMEOUT);
    // A command with a one-byte reply; byte changes only on success.
    chip_tools::errcode::errcode_t query_byte(unsigned char command, unsigned char& byte);
    // Whether the device just reopened answers the firmware-id command, briefly: an FX2 that
    // has not left the bus yet has nothing behind its bulk endpoints.
    bool answers_as_board();
    chip_tools::errcode::errcode_t spi_transfer(unsigned char command, unsigned int write,
                                                unsigned int& read);
    chip_tools::errcode::errcode_t read_memory_errors(unsigned char* buffer, std::size_t& received);

    // Hands the exchanges queued under the lock to the observer, after releasing the board.
    void unlock_and_report();
    void report(const SpiExchange* exchanges, std::size_t count);

    std::recursive_mutex mutex_;
    fx2::CypressFx2 fx2_;
    ConnectProgress progress_;
    std::atomic<unsigned char> firmware_id_{0};
    std::atomic<unsigned> connections_{0};
    // The pins' levels as Pins tells them: -1 unknown, else 0 or 1.
    std::atomic<signed char> direct_level_{-1};
    std::atomic<signed char> pwdn_level_{-1};

    // Guarded by mutex_: how deeply the owning thread holds the board, and the exchanges it
    // made meanwhile that an observer is waiting for.
    unsigned int depth_ = 0;
    std::vector<SpiExchange> pending_;

    // Whether anyone observes: the only cost an exchange pays when nobody does.
    std::atomic<bool> observed_{false};
    std::mutex observer_mutex_; // guards observer_ only, never held while it runs
    std::shared_ptr<const SpiObserver> observer_;
};

} // namespace korvan

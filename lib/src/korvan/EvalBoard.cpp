/*
 * Runs the evaluation board through short command packets sent over fx2_'s bulk endpoints, with a
 * reply read back where the command has one. The board is itself lockable: a caller can hold it
 * around several operations, and the methods that exchange packets lock it again inside, so the
 * mutex must allow nested locking by one thread. SPI exchanges are queued in pending_ while the
 * board is held and go to the observer once the outermost hold ends. Connecting first has fx2_
 * load the firmware and probe the board through answers_as_board(), while raw_connect() then puts
 * the pins in a known state.
 */
#include <korvan/EvalBoard.hpp>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace korvan {

using chip_tools::errcode::errcode_t;
namespace errcode = chip_tools::errcode;

namespace {

// The first byte of a request; any arguments follow it in the same packet.
enum Command : unsigned char {
    GET_FW_ID = 0x01,
    GET_SPI_CAPACITY = 0x02,
    SPI_WR = 0x03,
    SPI_RD = 0x04,
    GET_OUT = 0x05,
    SET_DIRECT = 0x06,
    SET_PWDN = 0x07,
    START_TIMER = 0x08,
    GET_TIMER_COUNT = 0x09,
    START_FUNC_TEST = 0x10,
    GET_MEMORY_ERRORS = 0x11,
    GET_TESTMODE = 0x12,
};

constexpr std::size_t TIMER_REPLY_SIZE = 6; // a 32-bit count and two bytes nobody reads
constexpr std::size_t MEMORY_ERROR_SIZE = 4;
constexpr unsigned int SPI_WORD_MASK = 0xFFFFFF;
// The most exchanges one bench operation queues (a write with read-back, a register read);
// a batch this small is carried out from under the lock on the stack, allocating nothing.
constexpr std::size_t SMALL_BATCH = 4;

unsigned char flag(bool value) { return value ? 0x01 : 0x00; }

// A negative record means the level is not known, as forget_pins() leaves it; otherwise 0 is low
// and anything else high.
std::optional<bool> known_level(const std::atomic<signed char>& record)
{
    const signed char value = record.load();
    if (value < 0)
        return std::nullopt;
    return value != 0;
}

// Starts from the last byte, so each earlier one lands below it: 01 02 03 gives 0x030201. An
// unsigned int has room for at most four bytes.
unsigned int little_endian(const unsigned char* bytes, std::size_t count)
{
    unsigned int value = 0;
    for (std::size_t i = count; i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

} // namespace

EvalBoard::EvalBoard(const std::string& name) : Device(name), fx2_("fx2")
{
    add_instance(fx2_);
    pending_.reserve(SMALL_BATCH);
    // fx2_ runs this check on a device it has just reopened, and goes on looking until its
    // deadline if the check fails.
    fx2_.set_ready_check([this] { return answers_as_board(); });
}

EvalBoard::~EvalBoard() = default;

// Without a backend fx2_ creates the libusb one at its first use of the bus, so a substitute has
// to be set before that.
void EvalBoard::set_usb_backend(std::shared_ptr<fx2::UsbBackend> backend)
{
    fx2_.set_backend(std::move(backend));
}

void EvalBoard::set_firmware_folder(const std::string& folder) { fx2_.set_firmware_folder(folder); }

// fx2_ drops its check each time it is configured, so this has to be called after the
// configuration is read.
void EvalBoard::set_firmware_check(fx2::CypressFx2::FirmwareCheck check)
{
    fx2_.set_firmware_check(std::move(check));
}

void EvalBoard::set_connect_progress(ConnectProgress progress)
{
    // Copied to fx2_ before being moved from: fx2_ reports the loading and waiting stages, and
    // raw_connect() reports the ready one.
    fx2_.set_connect_progress(progress);
    progress_ = std::move(progress);
}

std::string EvalBoard::firmware_file() const { return fx2_.firmware_file(); }

errcode_t EvalBoard::choose_board(const std::string& value) { return fx2_.choose_board(value); }

errcode_t EvalBoard::list_boards(std::vector<fx2::UsbDeviceInfo>& boards)
{
    return fx2_.list_boards(boards);
}

unsigned char EvalBoard::firmware_id() const { return firmware_id_.load(); }

// Takes fx2_'s own mutex and not the board's, so it does not wait for a thread holding the board
// across several operations. It turns false once a transfer finds the device gone, because fx2_
// then closes its handle.
bool EvalBoard::is_open() { return fx2_.is_connected(); }

unsigned EvalBoard::connections() const { return connections_.load(); }

// The levels last accepted by the board, from records kept here; nothing is sent to ask for them.
EvalBoard::Pins EvalBoard::pins() const
{
    return {known_level(direct_level_), known_level(pwdn_level_)};
}

// Both the probe for a live board and the source of firmware_id(), which afterwards needs no
// transfer. A failed probe leaves the earlier id in place.
bool EvalBoard::answers_as_board()
{
    unsigned char id = 0;
    if (query({GET_FW_ID}, &id, 1, PROBE_TIMEOUT) != errcode::success)
        return false;
    firmware_id_.store(id);
    return true;
}

void EvalBoard::lock()
{
    mutex_.lock();
    // Changed only with the mutex held, so it needs no protection of its own.
    ++depth_;
}

// Only the outermost unlock reports. In spi_transfer() the depth reaches 3 inside send(), and the
// exchange is queued back at depth 1; if a caller holds the board around three transfers, all
// three reports wait for that caller's unlock.
void EvalBoard::unlock()
{
    if (--depth_ == 0 && !pending_.empty())
        unlock_and_report();
    else
        mutex_.unlock();
}

bool EvalBoard::try_lock()
{
    if (!mutex_.try_lock())
        return false;
    ++depth_;
    return true;
}

// Called with the mutex held at depth 0. The queue is emptied before the mutex is released, so
// another thread cannot report the same exchanges, and the observer runs without the board's lock.
// Batches from two threads may therefore be reported at the same time.
void EvalBoard::unlock_and_report()
{
    if (pending_.size() <= SMALL_BATCH) {
        std::array<SpiExchange, SMALL_BATCH> batch{};
        const std::size_t count = pending_.size();
        std::copy(pending_.begin(), pending_.end(), batch.begin());
        pending_.clear();
        mutex_.unlock();
        report(batch.data(), count);
        return;
    }
    std::vector<SpiExchange> batch;
    batch.swap(pending_);
    // The swap left pending_ without its storage; reserving again keeps later small batches free
    // of allocation.
    pending_.reserve(SMALL_BATCH);
    mutex_.unlock();
    report(batch.data(), batch.size());
}

void EvalBoard::report(const SpiExchange* exchanges, std::size_t count)
{
    // A copy of the pointer keeps this observer alive even if it is replaced while it runs.
    std::shared_ptr<const SpiObserver> observer;
    {
        std::lock_guard<std::mutex> hold(observer_mutex_);
        observer = observer_;
    }
    if (!observer)
        return;
    for (std::size_t k = 0; k < count; ++k) {
        try {
            (*observer)(exchanges[k]);
        } catch (...) {
            // Reports go out from unlock(), often a lock_guard's destructor, where an escaping
            // exception ends the program; a throwing observer loses only that report.
        }
    }
}

void EvalBoard::set_spi_observer(SpiObserver observer)
{
    // An empty function becomes a null pointer, which ends the observing.
    std::shared_ptr<const SpiObserver> next;
    if (observer)
        next = std::make_shared<const SpiObserver>(std::move(observer));
    std::shared_ptr<const SpiObserver> previous;
    {
        std::lock_guard<std::mutex> hold(observer_mutex_);
        previous = std::exchange(observer_, std::move(next));
        // Lets spi_transfer() skip queueing when nobody listens.
        observed_.store(observer_ != nullptr, std::memory_order_relaxed);
    }
    // The old observer dies here, outside the lock, unless a report still holds it.
}

errcode_t EvalBoard::device_initialize(const boost::property_tree::ptree&)
{
    return errcode::success;
}

// Pulses direct high then low, and pwdn high, low, high, so a connected board starts with direct
// low and pwdn high. The first refused step ends the connect, and connections_ counts only
// sequences that finished.
errcode_t EvalBoard::raw_connect()
{
    std::lock_guard<EvalBoard> hold(*this);
    forget_pins();
    for (const auto& [pin, level] : {std::pair{SET_DIRECT, true},
                                     {SET_DIRECT, false},
                                     {SET_PWDN, true},
                                     {SET_PWDN, false},
                                     {SET_PWDN, true}})
        if (const errcode_t code = set_pin(pin, level)) {
            note_connect_problem("the board did not take its start-up pin sequence");
            return code;
        }
    ++connections_;
    if (progress_)
        progress_(ConnectStage::board_ready);
    return errcode::success;
}

errcode_t EvalBoard::raw_disconnect()
{
    // Nothing the board was told before holds for the next connection.
    forget_pins();
    return errcode::success;
}

void EvalBoard::forget_pins()
{
    direct_level_.store(-1);
    pwdn_level_.store(-1);
}

errcode_t EvalBoard::raw_reset()
{
    std::lock_guard<EvalBoard> hold(*this);
    return fx2_.reset();
}

errcode_t EvalBoard::send(std::initializer_list<unsigned char> request, std::size_t timeout)
{
    // The transfer takes mutable data, which an initializer_list does not give.
    std::vector<unsigned char> bytes(request);
    std::lock_guard<EvalBoard> hold(*this);
    return fx2_.bulk_transfer(EPOUT, bytes.data(), bytes.size(), timeout);
}

// For the two pin commands only: anything but SET_PWDN is recorded as the direct pin. A failed
// send leaves the earlier record standing.
errcode_t EvalBoard::set_pin(unsigned char command, bool level)
{
    // Held until the level is noted, so two threads' records land in the order of their
    // commands.
    std::lock_guard<EvalBoard> hold(*this);
    const errcode_t code = send({command, flag(level)});
    if (code == errcode::success)
        (command == SET_PWDN ? pwdn_level_ : direct_level_).store(level ? 1 : 0);
    return code;
}

// Request and reply share one hold, or another thread's request could slip between them and the
// replies be mixed up. The reply must have exactly length bytes; a shorter one is a failure.
errcode_t EvalBoard::query(std::initializer_list<unsigned char> request, unsigned char* reply,
                           std::size_t length, std::size_t timeout)
{
    std::lock_guard<EvalBoard> hold(*this);
    if (const errcode_t code = send(request, timeout))
        return code;
    return fx2_.bulk_transfer(EPIN, reply, length, timeout);
}

errcode_t EvalBoard::query_byte(unsigned char command, unsigned char& byte)
{
    // Read into a local so that the caller's byte stays as it was on failure.
    unsigned char reply = 0;
    const errcode_t code = query({command}, &reply, 1);
    if (code == errcode::success)
        byte = reply;
    return code;
}

errcode_t EvalBoard::get_fw_id(unsigned char& id) { return query_byte(GET_FW_ID, id); }

errcode_t EvalBoard::get_spi_capacity(unsigned char& capacity)
{
    return query_byte(GET_SPI_CAPACITY, capacity);
}

errcode_t EvalBoard::spi_transfer(unsigned char command, unsigned int write, unsigned int& read)
{
    std::array<unsigned char, 3> reply{};
    // Held until the report is queued, so reports keep the order of the exchanges and wait
    // for whoever holds the board around this one.
    std::lock_guard<EvalBoard> hold(*this);
    // The word goes out low byte first: 0x123456 is sent as 56 34 12. Bits above the 24th are not
    // sent, which is why the report masks them off.
    const errcode_t code =
        query({command, static_cast<unsigned char>(write), static_cast<unsigned char>(write >> 8),
               static_cast<unsigned char>(write >> 16)},
              reply.data(), reply.size());
    if (code != errcode::success)
        return code;
    read = little_endian(reply.data(), reply.size());
    // Relaxed is enough: the observer itself is read under its own mutex when reporting.
    if (observed_.load(std::memory_order_relaxed))
        pending_.push_back({write & SPI_WORD_MASK, read, command == SPI_RD});
    return code;
}

errcode_t EvalBoard::spi_wr(unsigned int write, unsigned int& read)
{
    return spi_transfer(SPI_WR, write, read);
}

errcode_t EvalBoard::spi_rd(unsigned int write, unsigned int& read)
{
    return spi_transfer(SPI_RD, write, read);
}

errcode_t EvalBoard::get_out(bool& state)
{
    unsigned char reply = 0;
    const errcode_t code = query_byte(GET_OUT, reply);
    if (code == errcode::success)
        state = reply != 0;
    return code;
}

errcode_t EvalBoard::set_direct(bool state) { return set_pin(SET_DIRECT, state); }
errcode_t EvalBoard::set_pwdn(bool state) { return set_pin(SET_PWDN, state); }
errcode_t EvalBoard::start_timer(bool start) { return send({START_TIMER, flag(start)}); }
errcode_t EvalBoard::start_func_test(bool start) { return send({START_FUNC_TEST, flag(start)}); }

errcode_t EvalBoard::get_timer_count(unsigned int& count)
{
    // All six bytes are asked for, though four are used, because a transfer that moves a different
    // number fails. A reply starting 10 27 00 00 counts 10000.
    std::array<unsigned char, TIMER_REPLY_SIZE> reply{};
    const errcode_t code = query({GET_TIMER_COUNT}, reply.data(), reply.size());
    if (code == errcode::success)
        count = little_endian(reply.data(), 4);
    return code;
}

// The buffer must hold MEMORY_ERRORS_BYTES. This form of bulk_transfer accepts a short reply and
// gives its size in received, which is how the callers learn the number of records.
errcode_t EvalBoard::read_memory_errors(unsigned char* buffer, std::size_t& received)
{
    std::lock_guard<EvalBoard> hold(*this);
    if (const errcode_t code = send({GET_MEMORY_ERRORS}))
        return code;
    return fx2_.bulk_transfer(EPBIGIN, buffer, MEMORY_ERRORS_BYTES, BULK_TIMEOUT, received);
}

errcode_t EvalBoard::get_memory_errors(unsigned int& num_of_errors)
{
    std::array<unsigned char, MEMORY_ERRORS_BYTES> buffer;
    std::size_t received = 0;
    const errcode_t code = read_memory_errors(buffer.data(), received);
    // Whole records only: 10 bytes received count as 2 errors.
    if (code == errcode::success)
        num_of_errors = static_cast<unsigned int>(received / MEMORY_ERROR_SIZE);
    return code;
}

// count is written and not read as a limit, so errors needs room for MEMORY_ERRORS_BYTES /
// MEMORY_ERROR_SIZE records. On failure neither is touched.
errcode_t EvalBoard::get_memory_errors(MemoryError* errors, unsigned int& count)
{
    std::array<unsigned char, MEMORY_ERRORS_BYTES> buffer;
    std::size_t received = 0;
    const errcode_t code = read_memory_errors(buffer.data(), received);
    if (code != errcode::success)
        return code;
    count = static_cast<unsigned int>(received / MEMORY_ERROR_SIZE);
    // Records are c0 then a big-endian 24-bit value; trailing partial records are dropped.
    for (unsigned int k = 0; k < count; ++k) {
        const unsigned char* record = &buffer[k * MEMORY_ERROR_SIZE];
        // The bytes 02 00 01 00 give c0 = 2 and the value 256.
        errors[k] = MemoryError(record[0], record[1] << 16 | record[2] << 8 | record[3]);
    }
    return errcode::success;
}

errcode_t EvalBoard::get_testmode(char& mode)
{
    unsigned char reply = 0;
    const errcode_t code = query_byte(GET_TESTMODE, reply);
    if (code == errcode::success)
        mode = static_cast<char>(reply);
    return code;
}

errcode_t EvalBoard::fx2_suspend()
{
    // Waits for an exchange under way, so the suspend command cannot fall between a request and
    // its reply.
    std::lock_guard<EvalBoard> hold(*this);
    return fx2_.suspend(BULK_TIMEOUT);
}

errcode_t EvalBoard::get_vid_pid(unsigned short& vid, unsigned short& pid)
{
    // Asks the open device for its ids, not the configuration, and fails when no device is open.
    return fx2_.get_vid_pid(vid, pid);
}

} // namespace korvan

#include <korvan/EvalBoard.hpp>

#include <array>
#include <vector>

namespace korvan {

using chip_tools::errcode::errcode_t;
namespace errcode = chip_tools::errcode;

namespace {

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

unsigned char flag(bool value) { return value ? 0x01 : 0x00; }

unsigned int little_endian(const unsigned char* bytes, std::size_t count)
{
    unsigned int value = 0;
    for (std::size_t i = count; i-- > 0;)
        value = value << 8 | bytes[i];
    return value;
}

} // namespace

EvalBoard::EvalBoard(const std::string& name) : Device(name), fx2_("fx2") { add_instance(fx2_); }

EvalBoard::~EvalBoard() = default;

void EvalBoard::set_usb_backend(std::shared_ptr<fx2::UsbBackend> backend)
{
    fx2_.set_backend(std::move(backend));
}

void EvalBoard::lock() { mutex_.lock(); }
void EvalBoard::unlock() { mutex_.unlock(); }
bool EvalBoard::try_lock() { return mutex_.try_lock(); }

errcode_t EvalBoard::device_initialize(const boost::property_tree::ptree&)
{
    return errcode::success;
}

errcode_t EvalBoard::raw_connect()
{
    std::lock_guard<EvalBoard> hold(*this);
    for (const auto& [pin, level] : {std::pair{SET_DIRECT, true},
                                     {SET_DIRECT, false},
                                     {SET_PWDN, true},
                                     {SET_PWDN, false},
                                     {SET_PWDN, true}})
        if (const errcode_t code = send({pin, flag(level)}))
            return code;
    return errcode::success;
}

errcode_t EvalBoard::raw_disconnect() { return errcode::success; }

errcode_t EvalBoard::raw_reset()
{
    std::lock_guard<EvalBoard> hold(*this);
    return fx2_.reset();
}

errcode_t EvalBoard::send(std::initializer_list<unsigned char> request)
{
    std::vector<unsigned char> bytes(request);
    std::lock_guard<EvalBoard> hold(*this);
    return fx2_.bulk_transfer(EPOUT, bytes.data(), bytes.size(), BULK_TIMEOUT);
}

errcode_t EvalBoard::query(std::initializer_list<unsigned char> request, unsigned char* reply,
                           std::size_t length)
{
    std::lock_guard<EvalBoard> hold(*this);
    if (const errcode_t code = send(request))
        return code;
    return fx2_.bulk_transfer(EPIN, reply, length, BULK_TIMEOUT);
}

errcode_t EvalBoard::query_byte(unsigned char command, unsigned char& byte)
{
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
    const errcode_t code =
        query({command, static_cast<unsigned char>(write), static_cast<unsigned char>(write >> 8),
               static_cast<unsigned char>(write >> 16)},
              reply.data(), reply.size());
    if (code == errcode::success)
        read = little_endian(reply.data(), reply.size());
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

errcode_t EvalBoard::set_direct(bool state) { return send({SET_DIRECT, flag(state)}); }
errcode_t EvalBoard::set_pwdn(bool state) { return send({SET_PWDN, flag(state)}); }
errcode_t EvalBoard::start_timer(bool start) { return send({START_TIMER, flag(start)}); }
errcode_t EvalBoard::start_func_test(bool start) { return send({START_FUNC_TEST, flag(start)}); }

errcode_t EvalBoard::get_timer_count(unsigned int& count)
{
    std::array<unsigned char, TIMER_REPLY_SIZE> reply{};
    const errcode_t code = query({GET_TIMER_COUNT}, reply.data(), reply.size());
    if (code == errcode::success)
        count = little_endian(reply.data(), 4);
    return code;
}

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
    if (code == errcode::success)
        num_of_errors = static_cast<unsigned int>(received / MEMORY_ERROR_SIZE);
    return code;
}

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
    std::lock_guard<EvalBoard> hold(*this);
    return fx2_.suspend(BULK_TIMEOUT);
}

errcode_t EvalBoard::get_vid_pid(unsigned short& vid, unsigned short& pid)
{
    return fx2_.get_vid_pid(vid, pid);
}

} // namespace korvan

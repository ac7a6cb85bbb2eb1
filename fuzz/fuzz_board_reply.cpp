#include "FuzzCheck.hpp"

#include <korvan/EvalBoard.hpp>
#include <korvan/UsbBackend.hpp>

#include <boost/property_tree/ptree.hpp>
#include <libusb.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

namespace errcode = chip_tools::errcode;
using korvan::EvalBoard;
using korvan::SpiExchange;
using korvan::fx2::UsbHandle;

namespace {

// The fuzz input read from the front; past its end every byte is zero.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), left_(size) {}

    bool empty() const { return left_ == 0; }

    std::uint8_t byte()
    {
        if (left_ == 0)
            return 0;
        --left_;
        return *data_++;
    }

    std::uint32_t little_endian(int bytes)
    {
        std::uint32_t value = 0;
        for (int k = 0; k < bytes; ++k)
            value |= static_cast<std::uint32_t>(byte()) << (8 * k);
        return value;
    }

    void bytes(unsigned char* out, std::size_t count)
    {
        const std::size_t taken = std::min(count, left_);
        std::memcpy(out, data_, taken);
        std::memset(out + taken, 0, count - taken);
        data_ += taken;
        left_ -= taken;
    }

private:
    const std::uint8_t* data_;
    std::size_t left_;
};

// One IN transfer as the backend answered it.
struct Reply {
    unsigned char endpoint = 0;
    int length = 0;
    int result = 0;
    int count = 0;
    std::vector<unsigned char> data;

    bool whole() const { return result == 0 && count == length; }
};

// A board that takes every request and answers each IN transfer from the input: one byte picks
// a whole reply, a short one (of a length from the input) or a libusb error with whatever
// moved before it; the data follow. Counts stay within what was asked, as libusb's do.
class ReplyBackend : public korvan::fx2::UsbBackend {
public:
    static constexpr std::uint16_t VID = 0x04B4;
    static constexpr std::uint16_t PID = 0x1004;

    // Reply buffers outlive the input: a memory-error reply is 16 KiB, and allocating them
    // afresh under ASan cost more than the board calls themselves.
    void answer_from(Input& input)
    {
        input_ = &input;
        used_ = 0;
    }

    // The IN transfers since the last forget().
    std::size_t replies() const { return used_; }
    const Reply& reply(std::size_t k) const { return pool_[k]; }
    void forget() { used_ = 0; }

    UsbHandle* open_device_with_vid_pid(std::uint16_t, std::uint16_t) override
    {
        return reinterpret_cast<UsbHandle*>(&handle_);
    }
    void close(UsbHandle*) override {}
    int reset_device(UsbHandle*) override { return 0; }
    int set_configuration(UsbHandle*, int) override { return 0; }
    int claim_interface(UsbHandle*, int) override { return 0; }
    int release_interface(UsbHandle*, int) override { return 0; }
    int set_interface_alt_setting(UsbHandle*, int, int) override { return 0; }
    int control_transfer(UsbHandle*, std::uint8_t, std::uint8_t, std::uint16_t, std::uint16_t,
                         unsigned char*, std::uint16_t length, unsigned int) override
    {
        return length;
    }
    int get_vid_pid(UsbHandle*, std::uint16_t& vid, std::uint16_t& pid) override
    {
        vid = VID;
        pid = PID;
        return 0;
    }

    int bulk_transfer(UsbHandle*, unsigned char endpoint, unsigned char* data, int length,
                      int* transferred, unsigned int) override
    {
        if ((endpoint & 0x80) == 0) {
            *transferred = length;
            return 0;
        }
        if (used_ == pool_.size())
            pool_.emplace_back();
        Reply& reply = pool_[used_++];
        reply.endpoint = endpoint;
        reply.length = length;
        const std::uint8_t shape = input_->byte() % 3;
        const int some = static_cast<int>(input_->little_endian(length > 255 ? 2 : 1) %
                                          static_cast<std::uint32_t>(length + 1));
        reply.count = shape == 0 ? length : some;
        // LIBUSB_ERROR_IO (-1) to LIBUSB_ERROR_NOT_SUPPORTED (-12)
        reply.result = shape == 2 ? -1 - static_cast<int>(input_->byte() % 12) : 0;
        input_->bytes(data, static_cast<std::size_t>(reply.count));
        reply.data.assign(data, data + reply.count);
        *transferred = reply.count;
        return reply.result;
    }

private:
    Input* input_ = nullptr;
    std::vector<Reply> pool_;
    std::size_t used_ = 0;
    char handle_ = 0;
};

std::uint32_t little_endian(const std::vector<unsigned char>& bytes, std::size_t count)
{
    std::uint32_t value = 0;
    for (std::size_t k = count; k-- > 0;)
        value = value << 8 | bytes[k];
    return value;
}

boost::property_tree::ptree board_config()
{
    boost::property_tree::ptree tree;
    boost::property_tree::ptree& board = tree.put_child("EvalBoard", {});
    board.put("<xmlattr>.IsUsed", 1);
    board.put("fx2.<xmlattr>.IsUsed", 1);
    board.put("fx2.<xmlattr>.HexfileName", KORVAN_FUZZ_FIRMWARE);
    board.put("fx2.<xmlattr>.RenumerationDelay", 0);
    return tree;
}

class Session {
public:
    Session(Input& input, std::shared_ptr<ReplyBackend> backend)
        : input_(input), backend_(std::move(backend))
    {
        backend_->answer_from(input);
        board_.set_usb_backend(backend_);
        board_.set_spi_observer([this](const SpiExchange& exchange) { seen_.push_back(exchange); });
        static const boost::property_tree::ptree config = board_config();
        FUZZ_CHECK(board_.initialize(config) == errcode::success);
    }

    // Connecting asks the reopened board for its firmware id: only a whole answer makes it
    // the board, and only then is the link left open.
    bool connect()
    {
        const unsigned char before = board_.firmware_id();
        const std::size_t earlier = backend_->replies();
        const errcode::errcode_t code = board_.connect();
        FUZZ_CHECK(backend_->replies() == earlier + 1);
        const Reply& probe = backend_->reply(earlier);
        FUZZ_CHECK(probe.endpoint == EvalBoard::EPIN && probe.length == 1);
        FUZZ_CHECK((code == errcode::success) == probe.whole());
        FUZZ_CHECK(board_.is_open() == probe.whole());
        FUZZ_CHECK(board_.firmware_id() == (probe.whole() ? probe.data[0] : before));
        return probe.whole();
    }

    // One input byte picks a board call, its arguments follow, and then the answer of each
    // IN transfer it makes. False once the link is closed, by a failed connect or by a board
    // that left the bus.
    bool run_one()
    {
        backend_->forget();
        seen_.clear();
        switch (input_.byte() % 17) {
        case 0:
            query_byte(&EvalBoard::get_fw_id);
            break;
        case 1:
            query_byte(&EvalBoard::get_spi_capacity);
            break;
        case 2:
            spi(false);
            break;
        case 3:
            spi(true);
            break;
        case 4:
            get_out();
            break;
        case 5:
            send(&EvalBoard::set_direct);
            break;
        case 6:
            send(&EvalBoard::set_pwdn);
            break;
        case 7:
            send(&EvalBoard::start_timer);
            break;
        case 8:
            send(&EvalBoard::start_func_test);
            break;
        case 9:
            timer_count();
            break;
        case 10:
            memory_error_count();
            break;
        case 11:
            memory_errors();
            break;
        case 12:
            testmode();
            break;
        case 13:
            other_calls();
            break;
        case 14:
            held_spi();
            break;
        case 15:
            reset();
            break;
        default:
            return connect();
        }
        // Only a board that has left the bus closes the link; other failures leave it open.
        const bool gone = left_the_bus();
        FUZZ_CHECK(board_.is_open() == !gone);
        return !gone;
    }

private:
    bool left_the_bus() const
    {
        for (std::size_t k = 0; k < backend_->replies(); ++k)
            if (backend_->reply(k).result == LIBUSB_ERROR_NO_DEVICE)
                return true;
        return false;
    }

    // The one IN transfer of a command with a reply.
    const Reply& reply(unsigned char endpoint, int length) const
    {
        FUZZ_CHECK(backend_->replies() == 1);
        const Reply& only = backend_->reply(0);
        FUZZ_CHECK(only.endpoint == endpoint && only.length == length);
        return only;
    }

    void query_byte(errcode::errcode_t (EvalBoard::*operation)(unsigned char&))
    {
        const unsigned char before = input_.byte();
        unsigned char value = before;
        const errcode::errcode_t code = (board_.*operation)(value);
        const Reply& in = reply(EvalBoard::EPIN, 1);
        FUZZ_CHECK((code == errcode::success) == in.whole());
        FUZZ_CHECK(value == (in.whole() ? in.data[0] : before));
    }

    void get_out()
    {
        const bool before = input_.byte() & 1;
        bool state = before;
        const errcode::errcode_t code = board_.get_out(state);
        const Reply& in = reply(EvalBoard::EPIN, 1);
        FUZZ_CHECK((code == errcode::success) == in.whole());
        FUZZ_CHECK(state == (in.whole() ? in.data[0] != 0 : before));
    }

    void testmode()
    {
        const char before = static_cast<char>(input_.byte());
        char mode = before;
        const errcode::errcode_t code = board_.get_testmode(mode);
        const Reply& in = reply(EvalBoard::EPIN, 1);
        FUZZ_CHECK((code == errcode::success) == in.whole());
        FUZZ_CHECK(mode == (in.whole() ? static_cast<char>(in.data[0]) : before));
    }

    // One exchange; returns whether it succeeded, checking the word read against the reply.
    bool spi_exchange(bool read_command, std::uint32_t write)
    {
        constexpr std::uint32_t UNTOUCHED = 0xDEADBEEF; // wider than any 24-bit reply
        std::uint32_t read = UNTOUCHED;
        const std::size_t earlier = backend_->replies();
        const errcode::errcode_t code =
            read_command ? board_.spi_rd(write, read) : board_.spi_wr(write, read);
        FUZZ_CHECK(backend_->replies() == earlier + 1);
        const Reply& in = backend_->reply(earlier);
        FUZZ_CHECK(in.endpoint == EvalBoard::EPIN && in.length == 3);
        FUZZ_CHECK((code == errcode::success) == in.whole());
        FUZZ_CHECK(read == (in.whole() ? little_endian(in.data, 3) : UNTOUCHED));
        if (in.whole())
            expected_.push_back({write & 0xFFFFFF, read, read_command});
        return in.whole();
    }

    void spi(bool read_command)
    {
        expected_.clear();
        spi_exchange(read_command, input_.little_endian(4));
        check_reports();
    }

    // Several exchanges under one hold: nothing is reported until the board is let go, then
    // everything, in order, however many were queued.
    void held_spi()
    {
        expected_.clear();
        const int count = 1 + input_.byte() % 8;
        {
            std::lock_guard<EvalBoard> hold(board_);
            for (int k = 0; k < count && board_.is_open(); ++k) {
                const bool read_command = input_.byte() & 1;
                spi_exchange(read_command, input_.little_endian(4));
            }
            FUZZ_CHECK(seen_.empty());
        }
        check_reports();
    }

    void check_reports() const
    {
        FUZZ_CHECK(seen_.size() == expected_.size());
        for (std::size_t k = 0; k < seen_.size(); ++k)
            FUZZ_CHECK(seen_[k].sent == expected_[k].sent &&
                       seen_[k].received == expected_[k].received &&
                       seen_[k].read == expected_[k].read);
    }

    void send(errcode::errcode_t (EvalBoard::*operation)(bool))
    {
        FUZZ_CHECK((board_.*operation)(input_.byte() & 1) == errcode::success);
        FUZZ_CHECK(backend_->replies() == 0);
    }

    void timer_count()
    {
        const std::uint32_t before = input_.little_endian(4);
        unsigned int count = before;
        const errcode::errcode_t code = board_.get_timer_count(count);
        const Reply& in = reply(EvalBoard::EPIN, 6);
        FUZZ_CHECK((code == errcode::success) == in.whole());
        FUZZ_CHECK(count == (in.whole() ? little_endian(in.data, 4) : before));
    }

    // Any length of memory-error reply is a success; only a failed transfer is not.
    void memory_error_count()
    {
        const std::uint32_t before = input_.little_endian(4);
        unsigned int count = before;
        const errcode::errcode_t code = board_.get_memory_errors(count);
        const Reply& in = reply(EvalBoard::EPBIGIN, EvalBoard::MEMORY_ERRORS_BYTES);
        FUZZ_CHECK((code == errcode::success) == (in.result == 0));
        FUZZ_CHECK(count == (in.result == 0 ? static_cast<unsigned>(in.count) / 4 : before));
    }

    void memory_errors()
    {
        // Exactly the room the board asks for, so one entry too many is a heap overflow.
        static std::vector<EvalBoard::MemoryError> errors(EvalBoard::MAX_MEMORY_ERRORS);
        const std::uint32_t before = input_.little_endian(4);
        unsigned int count = before;
        const errcode::errcode_t code = board_.get_memory_errors(errors.data(), count);
        const Reply& in = reply(EvalBoard::EPBIGIN, EvalBoard::MEMORY_ERRORS_BYTES);
        FUZZ_CHECK((code == errcode::success) == (in.result == 0));
        if (in.result != 0) {
            FUZZ_CHECK(count == before);
            return;
        }
        FUZZ_CHECK(count == static_cast<unsigned>(in.count) / 4);
        for (unsigned k = 0; k < count; ++k) {
            const unsigned char* record = &in.data[4 * k];
            FUZZ_CHECK(std::get<0>(errors[k]) == record[0]);
            FUZZ_CHECK(std::get<1>(errors[k]) ==
                       (static_cast<unsigned>(record[1]) << 16 | record[2] << 8 | record[3]));
        }
    }

    void other_calls()
    {
        FUZZ_CHECK(board_.fx2_suspend() == errcode::success);
        unsigned short vid = 0;
        unsigned short pid = 0;
        FUZZ_CHECK(board_.get_vid_pid(vid, pid) == errcode::success);
        FUZZ_CHECK(vid == ReplyBackend::VID && pid == ReplyBackend::PID);
        FUZZ_CHECK(backend_->replies() == 0);
    }

    void reset()
    {
        FUZZ_CHECK(board_.reset() == errcode::success);
        FUZZ_CHECK(backend_->replies() == 0);
    }

    Input& input_;
    std::shared_ptr<ReplyBackend> backend_;
    std::vector<SpiExchange> seen_;
    std::vector<SpiExchange> expected_;
    // Last, so it goes first and its observer never outlives seen_.
    EvalBoard board_{"EvalBoard"};
};

} // namespace

// A fresh board for every input, so a finding replays from its file alone.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const auto backend = std::make_shared<ReplyBackend>();
    Input input(data, size);
    Session session(input, backend);
    if (!session.connect())
        return 0;
    while (!input.empty() && session.run_one()) {
    }
    return 0;
}

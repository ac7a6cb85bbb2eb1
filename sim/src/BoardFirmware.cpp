#include "BoardFirmware.hpp"
#include "HexText.hpp"

#include <korvan/sim/SimulatedBoard.hpp>

#include <libusb.h>

#include <algorithm>
#include <utility>

namespace korvan::sim {

namespace {

constexpr std::uint8_t FW_ID = 0x01;
constexpr std::uint8_t SPI_CAPACITY = 0x02;
constexpr std::uint8_t SPI_WRITE = 0x03;
constexpr std::uint8_t SPI_READ = 0x04;
constexpr std::uint8_t GET_OUT = 0x05;
constexpr std::uint8_t SET_DIRECT = 0x06;
constexpr std::uint8_t SET_POWER_DOWN = 0x07;
constexpr std::uint8_t START_TIMER = 0x08;
constexpr std::uint8_t TIMER_COUNT = 0x09;
constexpr std::uint8_t START_FUNC_TEST = 0x10;
constexpr std::uint8_t MEMORY_ERRORS = 0x11;
constexpr std::uint8_t TESTMODE = 0x12;

constexpr std::uint8_t SUSPEND_BYTE = 0xBD;

struct Shape {
    std::uint8_t command;
    std::size_t length;
    bool takes_flag; // the second byte is a boolean, 0 or 1
};

const Shape SHAPES[] = {
    {FW_ID, 1, false},          {SPI_CAPACITY, 1, false},  {SPI_WRITE, 4, false},
    {SPI_READ, 4, false},       {GET_OUT, 1, false},       {SET_DIRECT, 2, true},
    {SET_POWER_DOWN, 2, true},  {START_TIMER, 2, true},    {TIMER_COUNT, 1, false},
    {START_FUNC_TEST, 2, true}, {MEMORY_ERRORS, 1, false}, {TESTMODE, 1, false},
};

const Shape* shape_of(std::uint8_t command)
{
    for (const Shape& shape : SHAPES)
        if (shape.command == command)
            return &shape;
    return nullptr;
}

std::string byte_text(unsigned value) { return "0x" + hex_digits(value, 2); }

} // namespace

BoardFirmware::BoardFirmware(SimulatedChip& chip, std::vector<std::string>& violations)
    : chip_(chip), violations_(violations)
{
}

void BoardFirmware::restart()
{
    pending_.reset();
    timer_running_ = false;
    timer_frozen_ms_ = 0;
    func_test_running_ = false;
    suspended_ = false;
}

void BoardFirmware::receive(unsigned char endpoint, const unsigned char* data, std::size_t length)
{
    if (endpoint == SUSPEND_ENDPOINT) {
        if (length == 1 && data[0] == SUSPEND_BYTE)
            suspended_ = true;
        else
            note("bytes [" + hex_bytes(data, length) + "] on 0x02 instead of the suspend byte");
        return;
    }
    if (admit(data, length))
        execute(data);
}

int BoardFirmware::send(unsigned char endpoint, unsigned char* data, std::size_t length,
                        int* transferred, bool short_by_one)
{
    if (!pending_) {
        note("reply read on " + byte_text(endpoint) + " with no command pending");
        return LIBUSB_ERROR_TIMEOUT;
    }
    if (pending_->endpoint != endpoint) {
        note("reply read on " + byte_text(endpoint) + " while the reply to " +
             byte_text(pending_->command) + " waits on " + byte_text(pending_->endpoint));
        return LIBUSB_ERROR_TIMEOUT;
    }
    std::vector<std::uint8_t> bytes = std::move(pending_->bytes);
    pending_.reset();
    if (override_) {
        bytes = std::move(*override_);
        override_.reset();
    }
    std::size_t count = bytes.size();
    int result = 0;
    if (short_by_one) {
        count = std::min(count == 0 ? 0 : count - 1, length);
    } else if (length < count) {
        // The board sent more than the host asked for: libusb fills the buffer and says so.
        count = length;
        result = LIBUSB_ERROR_OVERFLOW;
    }
    std::copy(bytes.begin(), bytes.begin() + count, data);
    if (transferred)
        *transferred = static_cast<int>(count);
    return result;
}

void BoardFirmware::override_next_reply(std::vector<std::uint8_t> bytes)
{
    override_ = std::move(bytes);
}

void BoardFirmware::set_memory_errors(std::vector<std::uint8_t> bytes)
{
    memory_errors_ = std::move(bytes);
}

void BoardFirmware::set_testmode(std::uint8_t mode) { testmode_ = mode; }

bool BoardFirmware::admit(const unsigned char* data, std::size_t length)
{
    if (length == 0) {
        note("empty command on 0x01");
        return false;
    }
    const std::uint8_t command = data[0];
    const Shape* shape = shape_of(command);
    if (shape == nullptr) {
        note("unknown command " + byte_text(command));
        return false;
    }
    if (length != shape->length) {
        note("command " + byte_text(command) + " with " + std::to_string(length) + " bytes");
        return false;
    }
    if (shape->takes_flag && data[1] > 1) {
        note("command " + byte_text(command) + " with state byte " + byte_text(data[1]));
        return false;
    }
    if (pending_) {
        note("command " + byte_text(command) + " while the reply to " +
             byte_text(pending_->command) + " is unread");
        return false;
    }
    return true;
}

void BoardFirmware::execute(const unsigned char* data)
{
    const std::uint8_t command = data[0];
    // Only the commands that carry a state byte look at it.
    const auto flag = [data] { return data[1] != 0; };
    switch (command) {
    case FW_ID:
        reply(command, {SimulatedBoard::FIRMWARE_ID});
        break;
    case SPI_CAPACITY:
        reply(command, {SimulatedBoard::SPI_CAPACITY});
        break;
    case SPI_WRITE:
    case SPI_READ: {
        const std::uint32_t word = data[1] | (data[2] << 8) | (data[3] << 16);
        const std::uint32_t read = chip_.transfer(word);
        reply(command, {static_cast<std::uint8_t>(read), static_cast<std::uint8_t>(read >> 8),
                        static_cast<std::uint8_t>(read >> 16)});
        break;
    }
    case GET_OUT:
        reply(command, {static_cast<std::uint8_t>(chip_.out() ? 1 : 0)});
        break;
    case SET_DIRECT:
        chip_.set_direct(flag());
        break;
    case SET_POWER_DOWN:
        chip_.set_power_down(flag());
        break;
    case START_TIMER:
        if (flag()) {
            timer_start_ = Clock::now();
        } else if (timer_running_) {
            timer_frozen_ms_ = timer_count();
        }
        timer_running_ = flag();
        break;
    case TIMER_COUNT: {
        const std::uint32_t count = timer_count();
        reply(command, {static_cast<std::uint8_t>(count), static_cast<std::uint8_t>(count >> 8),
                        static_cast<std::uint8_t>(count >> 16),
                        static_cast<std::uint8_t>(count >> 24), 0, 0});
        break;
    }
    case START_FUNC_TEST:
        func_test_running_ = flag();
        break;
    case MEMORY_ERRORS:
        reply(command, memory_errors_);
        break;
    case TESTMODE:
        reply(command, {testmode_});
        break;
    }
}

void BoardFirmware::reply(std::uint8_t command, std::vector<std::uint8_t> bytes)
{
    const unsigned char endpoint = command == MEMORY_ERRORS ? LIST_ENDPOINT : REPLY_ENDPOINT;
    pending_ = Reply{command, endpoint, std::move(bytes)};
}

std::uint32_t BoardFirmware::timer_count() const
{
    if (!timer_running_)
        return timer_frozen_ms_;
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - timer_start_);
    // A 32-bit millisecond counter wraps after 49 days, as the board's would.
    return static_cast<std::uint32_t>(elapsed.count());
}

void BoardFirmware::note(std::string violation) { violations_.push_back(std::move(violation)); }

} // namespace korvan::sim

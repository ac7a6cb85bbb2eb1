#include "UsbfsBoard.hpp"

#include "UsbfsHandler.hpp"

#include <chrono>
#include <cstdint>

using korvan::sim::SimulatedBoard;

namespace {

// How often the keeper looks for closed files and for the board's return.
constexpr std::chrono::milliseconds POLL_INTERVAL{1};

constexpr std::uint8_t lo(std::uint16_t value) { return value & 0xFF; }
constexpr std::uint8_t hi(std::uint16_t value) { return value >> 8; }

// The FX2 as it enumerates: vendor class, one configuration with interface 0 and the four bulk
// endpoints the board uses, 512-byte packets at high speed. The ids stay the same once the
// board firmware runs. With a serial, iSerialNumber points to it: libusb then reads it through
// the handler, as from the real device.
std::vector<std::uint8_t> fx2_descriptors(bool with_serial)
{
    constexpr std::uint16_t BCD_USB = 0x0200;
    constexpr std::uint16_t BCD_DEVICE = 0xA001;
    constexpr std::uint16_t PACKET_SIZE = 512;
    constexpr std::uint8_t ENDPOINTS[] = {0x01, 0x81, 0x02, 0x82};
    constexpr std::uint8_t BULK = 0x02;
    constexpr std::uint16_t CONFIGURATION_LENGTH = 9 + 9 + 7 * sizeof ENDPOINTS;
    std::vector<std::uint8_t> bytes = {
        18, 1, lo(BCD_USB), hi(BCD_USB), 0xFF, 0xFF, 0xFF, 64, lo(SimulatedBoard::VID),
        hi(SimulatedBoard::VID), lo(SimulatedBoard::PID), hi(SimulatedBoard::PID), lo(BCD_DEVICE),
        hi(BCD_DEVICE), 0, 0, with_serial ? SimulatedBoard::SERIAL_INDEX : std::uint8_t{0}, 1,
        // configuration 1: bus powered, 100 mA
        9, 2, lo(CONFIGURATION_LENGTH), hi(CONFIGURATION_LENGTH), 1, 1, 0, 0x80, 50,
        // interface 0, alternate setting 0
        9, 4, 0, 0, sizeof ENDPOINTS, 0xFF, 0xFF, 0xFF, 0};
    // The device descriptor (18 bytes) and the whole configuration, reserved at once: GCC 12
    // at -O3 warns (-Warray-bounds) about the copy a growing insert makes.
    bytes.reserve(18 + CONFIGURATION_LENGTH);
    for (std::uint8_t endpoint : ENDPOINTS)
        bytes.insert(bytes.end(), {7, 5, endpoint, BULK, lo(PACKET_SIZE), hi(PACKET_SIZE), 0});
    return bytes;
}

} // namespace

UsbfsBoard::UsbfsBoard(std::shared_ptr<SimulatedBoard> board)
    : board_(std::move(board)), handler_(std::make_unique<UsbfsHandler>(board_, [this] {
          departed_ = true;
          wake_.notify_all();
      }))
{
    enumerate();
    keeper_ = std::thread([this] { keep(); });
}

UsbfsBoard::~UsbfsBoard()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    keeper_.join();
    handler_->close_vanished();
    for (Enumeration& enumeration : enumerations_) {
        if (enumeration.on_bus)
            UsbfsBus::instance().unplug(enumeration.device);
        UsbfsBus::instance().detach(enumeration.device);
    }
}

std::vector<unsigned> UsbfsBoard::device_numbers() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<unsigned> numbers;
    for (const Enumeration& enumeration : enumerations_)
        numbers.push_back(enumeration.device.device_number);
    return numbers;
}

std::vector<unsigned long> UsbfsBoard::unknown_requests() const
{
    return handler_->unknown_requests();
}

void UsbfsBoard::enumerate()
{
    enumerations_.push_back({UsbfsBus::instance().plug(
        fx2_descriptors(!board_->serial().empty()), handler_->ioctl_base(), board_->port_path())});
}

void UsbfsBoard::keep()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        wake_.wait_for(lock, POLL_INTERVAL);
        handler_->close_vanished();
        if (departed_.exchange(false) && enumerations_.back().on_bus) {
            UsbfsBus::instance().unplug(enumerations_.back().device);
            enumerations_.back().on_bus = false;
            away_ = true;
        }
        // The simulated board decides when it is back; a board that never returns keeps the
        // keeper looking until the end.
        if (away_ && board_->firmware_running()) {
            enumerate();
            away_ = false;
        }
    }
}

#include "Fx2Loader.hpp"
#include "HexText.hpp"

#include <korvan/sim/SimulatedBoard.hpp>

#include <libusb.h>

#include <algorithm>

namespace korvan::sim {

namespace {

constexpr std::uint8_t CPUCS_RESET = 0x01;
constexpr std::uint8_t CPUCS_RUN = 0x00;

} // namespace

Fx2Loader::Fx2Loader(std::vector<std::string>& violations)
    : ram_(SimulatedBoard::RAM_SIZE), violations_(violations)
{
}

int Fx2Loader::check(std::uint16_t address, const unsigned char* data, std::size_t length)
{
    if (length > 0 && data == nullptr) {
        violations_.push_back("loader write of " + std::to_string(length) +
                              " bytes with no data buffer");
        return LIBUSB_ERROR_INVALID_PARAM;
    }
    if (address == SimulatedBoard::CPUCS) {
        if (length != 1) {
            violations_.push_back("CPUCS write of " + std::to_string(length) + " bytes");
            return LIBUSB_ERROR_PIPE;
        }
        if (data[0] != CPUCS_RESET && data[0] != CPUCS_RUN) {
            violations_.push_back("CPUCS write of 0x" + hex_digits(data[0], 2));
            return LIBUSB_ERROR_PIPE;
        }
        return 0;
    }
    if (address + length > SimulatedBoard::RAM_SIZE) {
        violations_.push_back("loader write of " + std::to_string(length) + " bytes at 0x" +
                              hex_digits(address, 4) + " beyond RAM");
        return LIBUSB_ERROR_PIPE;
    }
    return 0;
}

Fx2Loader::Release Fx2Loader::write(std::uint16_t address, const unsigned char* data,
                                    std::size_t length)
{
    if (length == 0)
        return Release::none;
    if (address != SimulatedBoard::CPUCS) {
        std::copy(data, data + length, ram_.begin() + address);
        if (held_)
            written_while_held_ = true;
        return Release::none;
    }
    if (data[0] == CPUCS_RESET) {
        // A second hold keeps what was loaded since the first one.
        if (!held_)
            written_while_held_ = false;
        held_ = true;
        return Release::none;
    }
    if (!held_)
        return Release::none;
    held_ = false;
    return written_while_held_ ? Release::download : Release::restart;
}

void Fx2Loader::power_off()
{
    std::fill(ram_.begin(), ram_.end(), 0);
    held_ = false;
    written_while_held_ = false;
}

std::vector<std::uint8_t> Fx2Loader::ram(std::uint16_t address, std::size_t length) const
{
    const std::size_t first = std::min<std::size_t>(address, ram_.size());
    const std::size_t last = std::min(first + length, ram_.size());
    return std::vector<std::uint8_t>(ram_.begin() + first, ram_.begin() + last);
}

} // namespace korvan::sim

/*
 * Helper steps behind the simulated board's calls: admitting a handle, injecting faults, opening
 * and unplugging. None of them locks mutex_, which is not recursive, so the caller must already
 * hold it. A setup call goes through setup_request, which journals the line, admits the handle
 * through admit and turns a scheduled fault into a libusb code through fail. A disconnect fault
 * leads on to unplug, so one failed call can change the state that later calls find.
 */
#include "SimulatedBoardState.hpp"

#include "StringDescriptor.hpp"

#include <libusb.h>

#include <algorithm>

namespace korvan::sim {

// Four conditions must hold at once: firmware was started, the loader does not hold the processor,
// and the bus has the device at that moment and is not about to lose it.
bool SimulatedBoard::State::firmware_running(Clock::time_point now) const
{
    return firmware_started_ && !loader_.held() && bus_.on_bus(now) && !bus_.departing(now);
}

void SimulatedBoard::State::unplug()
{
    bus_.unplug();
    firmware_started_ = false;
    firmware_.restart();
    loader_.power_off();
}

SimulatedBoard::State::Admission SimulatedBoard::State::admit(fx2::UsbHandle* handle,
                                                              const std::string& call)
{
    // Settled first, so that the handle is judged against the generation in force now and not an
    // earlier one.
    bus_.settle(Clock::now());
    return handles_.admit(handle, call, bus_.generation());
}

std::uint8_t SimulatedBoard::State::address() const
{
    // Device numbers run from 1 to 127 and wrap round.
    constexpr unsigned HIGHEST = 127;
    // Reduced before the cast, so a long run of enumerations cannot overflow unsigned.
    const auto enumerations =
        static_cast<unsigned>((bus_.generation() - address_generation_) % HIGHEST);
    // Works on a zero-based number and adds the 1 back, so 0 is not given out: address_ 2 after
    // three enumerations gives 5, and 127 after one more gives 1.
    return static_cast<std::uint8_t>(1 + (address_ - 1u + enumerations) % HIGHEST);
}

int SimulatedBoard::State::open(bool found, std::string line, fx2::UsbHandle*& handle)
{
    handle = nullptr;
    int result = LIBUSB_ERROR_NOT_FOUND;
    if (found) {
        // The fault schedule is asked only when the board was found, so a failed search takes no
        // open fault from it. A short transfer has no meaning for an open and lets it succeed.
        const std::optional<UsbFault> fault = faults_.take(UsbStep::open);
        if (fault && *fault != UsbFault::short_transfer) {
            // An injected error is what a board without access rights gives.
            result = fail(*fault, LIBUSB_ERROR_ACCESS);
        } else {
            handle = handles_.open(bus_.generation());
            result = LIBUSB_SUCCESS;
        }
    }
    if (!handle)
        line += " -> none";
    journal_.push_back(line);
    return result;
}

int SimulatedBoard::State::string_descriptor(std::uint8_t index, unsigned char* data,
                                             std::uint16_t length)
{
    const std::vector<std::uint8_t> descriptor = usb_string_descriptor(index, serial_);
    if (descriptor.empty()) {
        violations_.push_back("string descriptor " + std::to_string(index) +
                              " asked for, which the FX2 does not have");
        return LIBUSB_ERROR_PIPE;
    }
    // A null data moves nothing and returns 0, whatever the length; otherwise the shorter of
    // descriptor and length counts.
    const std::size_t moved = std::min<std::size_t>(descriptor.size(), data ? length : 0);
    std::copy_n(descriptor.begin(), moved, data);
    return static_cast<int>(moved);
}

int SimulatedBoard::State::fail(UsbFault fault, int error_code)
{
    switch (fault) {
    case UsbFault::timeout:
        return LIBUSB_ERROR_TIMEOUT;
    case UsbFault::disconnect:
        // The board is really unplugged, beyond the error code: the started flag is cleared as
        // well.
        unplug();
        return LIBUSB_ERROR_NO_DEVICE;
    case UsbFault::error:
    case UsbFault::short_transfer:
        break;
    }
    return error_code;
}

SimulatedBoard::State::Admission SimulatedBoard::State::setup_request(fx2::UsbHandle* handle,
                                                                      const std::string& line,
                                                                      std::optional<UsbStep> step,
                                                                      bool valid)
{
    journal_.push_back(line);
    const Admission admission = admit(handle, line);
    if (!admission.handle)
        return admission;
    if (step) {
        const std::optional<UsbFault> fault = faults_.take(*step);
        // Nothing to shorten in a setup request: a short transfer leaves it alone.
        if (fault && *fault != UsbFault::short_transfer)
            return {nullptr, fail(*fault, LIBUSB_ERROR_IO)};
    }
    // Checked after the faults, so a call hit by an injected error records no violation even when
    // its number is wrong.
    if (!valid) {
        violations_.push_back(line + ": no such setting");
        return {nullptr, LIBUSB_ERROR_NOT_FOUND};
    }
    return admission;
}

} // namespace korvan::sim

#include "SimulatedBoardState.hpp"

#include <libusb.h>

namespace korvan::sim {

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
    bus_.settle(Clock::now());
    return handles_.admit(handle, call, bus_.generation());
}

int SimulatedBoard::State::fail(UsbFault fault, int error_code)
{
    switch (fault) {
    case UsbFault::timeout:
        return LIBUSB_ERROR_TIMEOUT;
    case UsbFault::disconnect:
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
    if (!valid) {
        violations_.push_back(line + ": no such setting");
        return {nullptr, LIBUSB_ERROR_NOT_FOUND};
    }
    return admission;
}

} // namespace korvan::sim

#pragma once

#include <cstdint>
#include <functional>

namespace korvan {

// One SPI exchange the board carried out: the 24-bit word sent to the chip (command code in
// bits 23-20, data in bits 19-0) and the 24 bits the chip shifted out meanwhile.
struct SpiExchange {
    std::uint32_t sent;
    std::uint32_t received;
    // Sent with the board's read command (the chip is asked to shift a register out) rather
    // than its write command.
    bool read;
};

// Told of every successful SPI exchange, on the thread that made it, after the board is free
// again; it must not call back into the board's SPI operations.
using SpiObserver = std::function<void(const SpiExchange&)>;

} // namespace korvan

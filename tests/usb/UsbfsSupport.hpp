#pragma once

#include "UsbfsBoard.hpp"

#include <korvan/sim/SimulatedBoard.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

// The simulated board is back on the bus after BOARD_AWAY; the library looks for it again after
// LIBRARY_PAUSE_MS, which leaves a busy machine ample time to enumerate it in between.
constexpr std::chrono::milliseconds BOARD_AWAY{5};
constexpr int LIBRARY_PAUSE_MS = 200;

inline std::shared_ptr<korvan::sim::SimulatedBoard> make_usbfs_board()
{
    auto board = std::make_shared<korvan::sim::SimulatedBoard>();
    board->set_renumeration_delay(BOARD_AWAY);
    return board;
}

// libusb asked for nothing the emulation does not know.
inline void expect_all_requests_known(const UsbfsBoard& usb)
{
    const std::vector<unsigned long> unknown = usb.unknown_requests();
    EXPECT_TRUE(unknown.empty()) << "libusb asked for ioctl 0x" << std::hex << unknown.front();
}

#pragma once

#include "UsbfsBoard.hpp"
#include "UsbfsBus.hpp"
#include "UsbfsSupport.hpp"
#include "support/SimulatedFx2.hpp"

#include <korvan/sim/SimulatedBoard.hpp>

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Two FX2s with the same ids on the emulated bus, one on a port of the root hub and one behind
// a hub, the second with a serial; each reached by libusb through usbfs.
struct TwoUsbfsBoards : ::testing::Test {
    static std::shared_ptr<korvan::sim::SimulatedBoard> board_at(const std::string& port_path,
                                                                 const std::string& serial)
    {
        auto board = make_usbfs_board();
        board->set_port_path(port_path);
        board->set_serial(serial);
        return board;
    }

    UsbfsBus& bus = UsbfsBus::instance(); // before anything initialises libusb
    UsbfsBus::Device hub = bus.plug_hub("1-4");
    std::shared_ptr<korvan::sim::SimulatedBoard> first = board_at("1-1", "");
    std::shared_ptr<korvan::sim::SimulatedBoard> second = board_at("1-4.2", "ABC123");
    std::unique_ptr<UsbfsBoard> first_usb = std::make_unique<UsbfsBoard>(first);
    std::unique_ptr<UsbfsBoard> second_usb = std::make_unique<UsbfsBoard>(second);

    ~TwoUsbfsBoards() override
    {
        first_usb.reset();
        second_usb.reset();
        bus.unplug(hub);
    }

    // The listing of both, as korvan-run --list-boards and korvan-serve --list print it.
    std::string listing() const
    {
        return "1-1    04b4:8613  bus 1 address " +
               std::to_string(first_usb->device_numbers().back()) +
               "  no serial\n"
               "1-4.2  04b4:8613  bus 1 address " +
               std::to_string(second_usb->device_numbers().back()) + "  serial ABC123\n";
    }

    void TearDown() override
    {
        expect_no_violations(*first);
        expect_no_violations(*second);
        expect_all_requests_known(*first_usb);
        expect_all_requests_known(*second_usb);
    }
};

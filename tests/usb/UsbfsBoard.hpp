#pragma once

#include "UsbfsBus.hpp"

#include <korvan/sim/SimulatedBoard.hpp>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

class UsbfsHandler;

// The simulated board on the emulated USB bus, so that libusb reaches it through usbfs as it
// reaches the real board: one simulator, with the backend seam as its other door. Plugged in
// at the board's port path, with its serial, while this lives. When the board drops off the bus
// after a firmware download the device is removed, and once the board is back it is enumerated
// again with a new device number. A keeper thread does this and forwards the closing of files,
// which umockdev does not report.
class UsbfsBoard {
public:
    explicit UsbfsBoard(std::shared_ptr<korvan::sim::SimulatedBoard> board);
    ~UsbfsBoard();

    UsbfsBoard(const UsbfsBoard&) = delete;
    UsbfsBoard& operator=(const UsbfsBoard&) = delete;

    // The device numbers the board has had, one per enumeration, oldest first.
    std::vector<unsigned> device_numbers() const;
    // ioctl requests libusb made that the emulation does not know.
    std::vector<unsigned long> unknown_requests() const;

private:
    struct Enumeration {
        UsbfsBus::Device device;
        bool on_bus = true;
    };

    void enumerate();
    void keep();

    std::shared_ptr<korvan::sim::SimulatedBoard> board_;
    // One handler for every enumeration, so that a file of the old node closes before one of
    // the new node opens.
    std::unique_ptr<UsbfsHandler> handler_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Enumeration> enumerations_;
    // Set on umockdev's worker thread, which must not wait for the keeper's lock.
    std::atomic<bool> departed_{false};
    bool away_ = false;
    bool stopping_ = false;
    std::thread keeper_;
};

#pragma once

#include <korvan/sim/SimulatedBoard.hpp>

#include <gtest/gtest.h>
#include <libusb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <thread>
#include <utility>
#include <vector>

namespace korvan::sim::testing {

constexpr unsigned char EP_COMMAND = 0x01;
constexpr unsigned char EP_SUSPEND = 0x02;
constexpr unsigned char EP_REPLY = 0x81;
constexpr unsigned char EP_LIST = 0x82;
constexpr std::uint8_t LOADER_TYPE = 0x40;
constexpr std::uint8_t LOADER_REQUEST = 0xA0;
constexpr unsigned TIMEOUT_MS = 1000;

// Waits for a condition that the board reaches on its own clock; the bound is generous.
inline bool wait_for(const std::function<bool()>& condition,
                     std::chrono::milliseconds bound = std::chrono::seconds(5))
{
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

inline int load(SimulatedBoard& board, fx2::UsbHandle* handle, std::uint16_t address,
                std::vector<std::uint8_t> bytes)
{
    return board.control_transfer(handle, LOADER_TYPE, LOADER_REQUEST, address, 0, bytes.data(),
                                  static_cast<std::uint16_t>(bytes.size()), TIMEOUT_MS);
}

inline int cpucs(SimulatedBoard& board, fx2::UsbHandle* handle, std::uint8_t value)
{
    return load(board, handle, SimulatedBoard::CPUCS, {value});
}

// Open and set up the way the host does; null when any step fails.
inline fx2::UsbHandle* open_configured(SimulatedBoard& board)
{
    fx2::UsbHandle* handle =
        board.open_device_with_vid_pid(SimulatedBoard::VID, SimulatedBoard::PID);
    if (handle == nullptr || board.set_configuration(handle, 1) != 0 ||
        board.claim_interface(handle, 0) != 0 || board.set_interface_alt_setting(handle, 0, 0) != 0)
        return nullptr;
    return handle;
}

// The whole download: hold, one record, release. Returns the result of the release.
inline int download(SimulatedBoard& board, fx2::UsbHandle* handle)
{
    cpucs(board, handle, 0x01);
    load(board, handle, 0x0000, {0x02, 0x00, 0x80});
    return cpucs(board, handle, 0x00);
}

inline int send(SimulatedBoard& board, fx2::UsbHandle* handle, std::vector<std::uint8_t> bytes,
                int* transferred = nullptr)
{
    return board.bulk_transfer(handle, EP_COMMAND, bytes.data(), static_cast<int>(bytes.size()),
                               transferred, TIMEOUT_MS);
}

// Reads up to length bytes; the result of the transfer goes to result.
inline std::vector<std::uint8_t> read(SimulatedBoard& board, fx2::UsbHandle* handle, int length,
                                      int& result, unsigned char endpoint = EP_REPLY)
{
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length), 0xEE);
    int transferred = -1;
    result = board.bulk_transfer(handle, endpoint, buffer.data(), length, &transferred, TIMEOUT_MS);
    buffer.resize(transferred < 0 ? 0 : static_cast<std::size_t>(transferred));
    return buffer;
}

// Takes a board through the host's connection: open, download, re-enumeration at once, open
// again. Null when any step fails.
inline fx2::UsbHandle* bring_up(SimulatedBoard& board)
{
    board.set_renumeration_delay(std::chrono::milliseconds(0));
    fx2::UsbHandle* loader = open_configured(board);
    if (loader == nullptr || download(board, loader) != 1)
        return nullptr;
    board.close(loader);
    return open_configured(board);
}

// A running board, opened and claimed, with a clean journal.
class RunningBoard : public ::testing::Test {
protected:
    using Bytes = std::vector<std::uint8_t>;

    void SetUp() override
    {
        handle = bring_up(board);
        ASSERT_NE(handle, nullptr);
        ASSERT_TRUE(board.firmware_running());
        ASSERT_TRUE(board.violations().empty());
        board.clear_journal();
    }

    int send(Bytes bytes, int* transferred = nullptr)
    {
        return testing::send(board, handle, std::move(bytes), transferred);
    }

    Bytes read(int length, int& result, unsigned char endpoint = EP_REPLY)
    {
        return testing::read(board, handle, length, result, endpoint);
    }

    // One command and its reply, both expected to succeed.
    Bytes exchange(Bytes command, int reply_length, unsigned char endpoint = EP_REPLY)
    {
        EXPECT_EQ(send(std::move(command)), 0);
        int result = 1;
        Bytes reply = read(reply_length, result, endpoint);
        EXPECT_EQ(result, 0);
        return reply;
    }

    SimulatedBoard board;
    fx2::UsbHandle* handle = nullptr;
};

} // namespace korvan::sim::testing

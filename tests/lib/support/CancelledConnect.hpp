#pragma once

#include "support/WaitUntil.hpp"

#include <chip_tools/basic/Cancellation.hpp>
#include <chip_tools/basic/Device.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

// Connects device on a thread of its own, throws cancel from this one once got_there() holds,
// and gives how the connect ended. A connect the cancel does not end lasts until its own limit:
// the test then fails, later, instead of hanging.
template <typename Condition> chip_tools::errcode::errcode_t
connect_cancelled(chip_tools::Device& device, chip_tools::Cancellation& cancel, Condition got_there)
{
    std::atomic<bool> ended{false};
    chip_tools::errcode::errcode_t code = chip_tools::errcode::success;
    std::thread connecting([&] {
        code = device.connect(cancel);
        ended = true;
    });
    EXPECT_TRUE(wait_until(got_there)) << "the connect did not get that far";
    cancel.cancel();
    EXPECT_TRUE(wait_until([&] { return ended.load(); })) << "the cancel did not end the connect";
    connecting.join();
    return code;
}

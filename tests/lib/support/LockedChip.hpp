#pragma once

#include <korvan/Stand.hpp>

#include <gtest/gtest.h>

// Sets the simulated bench to a plan the chip locks on: the generator at 100 MHz, powered, into
// R 1 and N 30 (3000 MHz, inside the VCO's range) with PRE 3, the prescaler the shipped limits
// leave free, OUT showing the lock (OSEL 3), the chip out of power-down. Call from a void function:
// a failing step ends the test.
inline void lock_chip_at_3000_mhz(korvan::Stand& stand)
{
    using chip_tools::errcode::success;
    constexpr unsigned LOCK_CTR1 = 3 << 9 | 3 << 3;
    ASSERT_EQ(stand.set_frequency(100.0), success);
    ASSERT_EQ(stand.gen_power(true), success);
    ASSERT_EQ(stand.write_ref(1), success);
    ASSERT_EQ(stand.write_cint(30), success);
    ASSERT_EQ(stand.write_frac(0), success);
    ASSERT_EQ(stand.write_cmod(1), success);
    ASSERT_EQ(stand.write_ctr1(LOCK_CTR1), success);
    ASSERT_EQ(stand.board.set_pwdn(false), success);
}

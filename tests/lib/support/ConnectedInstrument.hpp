#pragma once

#include "support/CollectingMessager.hpp"
#include "support/InstrumentConfig.hpp"
#include "support/ScriptedInstrument.hpp"

#include <chip_tools/basic/ErrorCodes.hpp>

#include <gtest/gtest.h>

// An instrument driver and the scripted peer it connects to on loopback.
template <class Instrument> struct Connected : ::testing::Test {
    ScriptedInstrument peer;
    // For a test to give the instrument; it outlives the disconnect at the end.
    CollectingMessager log{":", "T"};
    Instrument instrument{"instrument"};

    void connect(unsigned timeout_ms = 2000)
    {
        ASSERT_EQ(instrument.initialize(instrument_config("instrument", peer.port(), timeout_ms)),
                  chip_tools::errcode::success);
        ASSERT_EQ(instrument.connect(), chip_tools::errcode::success);
    }

    ~Connected() override { instrument.disconnect(); }
};

#pragma once

#include <korvan/sim/SimulatedBench.hpp>

// Has both instruments of the lab keep every command, byte and rejection they receive from now
// on, for the test to read: a lab keeps none of them by default.
inline void record_instruments(korvan::sim::SimulatedBench& lab)
{
    lab.generator().set_recording(true);
    lab.multimeter().set_recording(true);
}

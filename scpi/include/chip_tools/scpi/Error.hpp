#pragma once

#include <string>

namespace chip_tools::scpi {

// The standard SCPI errors this parser and its instruments queue. The class of an error (its
// hundreds) decides which bit of the standard event status register it sets.
enum class Error {
    none = 0,
    command = -100,
    syntax = -102,
    data_type = -104,
    parameter_not_allowed = -108,
    missing_parameter = -109,
    undefined_header = -113,
    header_suffix_out_of_range = -114,
    invalid_suffix = -131,
    settings_conflict = -221,
    data_out_of_range = -222,
    illegal_parameter_value = -224,
    data_stale = -230,
    hardware = -240,
    hardware_missing = -241,
    queue_overflow = -350,
};

// The standard's text for code, as an instrument words it: "Undefined header".
const char* error_message(Error code);

// An error queue entry as SYST:ERR? answers it: -113,"Undefined header"; 0,"No error". A
// detail is the standard's device-dependent information after a semicolon, its quotes doubled:
// -222,"Data out of range;Fvco 7000 MHz is above the VCO's 4000 MHz".
std::string error_entry(Error code, const std::string& detail = {});

} // namespace chip_tools::scpi

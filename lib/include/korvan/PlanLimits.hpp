#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace korvan::chip {

// What the chip's frequency plan must respect, as the configuration states it: the VCO's
// range, the phase detector's highest frequency and, for each prescaler choice, the smallest
// integer part of N it can divide by and the highest frequency it takes in (the VCO's). Every
// limit is optional; one that is absent is not checked.
struct PlanLimits {
    std::optional<std::uint64_t> vco_min_hz;
    std::optional<std::uint64_t> vco_max_hz;
    std::optional<std::uint64_t> pfd_max_hz;
    // Keyed by the prescaler choice (the PRE field's value).
    std::map<unsigned, std::uint32_t> min_int_by_pre;
    std::map<unsigned, std::uint64_t> max_hz_by_pre;

    // Reads the optional "PllLimits" element of the bench's element. Without it every limit
    // is absent; a limit that is present but not a number (MHz, at most six decimals), or a
    // Prescaler that states no limit, is wrong_file_format and leaves the limits as they were.
    // So is a limit out of range, a VCO minimum not below its maximum or a highest
    // phase-detector frequency of 0; problem, when given, then names it and the values.
    chip_tools::errcode::errcode_t load(const boost::property_tree::ptree& stand_node,
                                        std::string* problem = nullptr);

    // These limits without the prescaler choices from count on: for a caller that can name or
    // set only the first count of them.
    PlanLimits only_prescalers_below(unsigned count) const;
};

} // namespace korvan::chip

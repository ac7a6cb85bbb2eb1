#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>
#include <korvan/FrequencyPlanner.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace korvan {
class Stand;
}

namespace korvan::script {

// A frequency as a script gave it. Text is read exactly as decimal text; a Lua number through
// its shortest round-trip decimal text, so that 3012.345678 means what was typed.
struct FrequencyArgument {
    enum class Kind { absent, text, integer, number };
    Kind kind = Kind::absent;
    std::string_view text; // for text; must outlive the request
    long long integer = 0;
    double number = 0.0;
};

// What s:plan and s:program are asked: the wanted Fvco in MHz, the channel step in Hz (absent
// or 0 for the closest plan the MOD field allows) and what the script gives in place of what
// the bench knows.
struct PlanRequest {
    FrequencyArgument fvco_mhz;
    FrequencyArgument step_hz;
    FrequencyArgument fref_mhz;
    std::optional<std::uint64_t> r;
    std::optional<std::uint64_t> pre;
};

struct PlannedSetting {
    Plan plan;
    std::uint32_t r = 1;
};

// Plans the request with the bench's planner, limits and register map. Fref is the request's,
// else the generator's frequency as last set through the bench; R and PRE are the request's,
// else the chip image's (REF's R field, CTR1's PRE field), else 1 and 0. Without a plan:
// incorrect_data_value, and problem says every reason.
chip_tools::errcode::errcode_t plan_request(Stand& stand, const PlanRequest& request,
                                            PlannedSetting& setting, std::string& problem);

// Writes the setting's nine words in one plan write: every bit the plan does not set is the
// chip image's, 0 where the image does not know the register. On a failure problem names it
// and how many of the nine words went through.
chip_tools::errcode::errcode_t program_setting(Stand& stand, const PlannedSetting& setting,
                                               std::string& problem);

} // namespace korvan::script

#pragma once

#include <korvan/ExactHz.hpp>
#include <korvan/ExactOffset.hpp>
#include <korvan/PlanLimits.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvan {

namespace chip {
struct Chip;
}

struct PlanInput {
    ExactHz fref;
    std::uint32_t r = 1;
    int pre = 0;
};

// A setting the chip can be given. MOD 0 means an integer N, and then FRAC is 0 too; otherwise
// FRAC / MOD is reduced and below 1.
struct Plan {
    std::uint32_t n_int = 0;
    std::uint32_t frac = 0;
    std::uint32_t mod = 0;
    int pre = 0; // the prescaler choice the plan works with
    ExactHz fvco;
    ExactOffset error;      // achieved minus wanted
    double error_ppm = 0.0; // the error relative to the wanted Fvco, for display
};

// What a setting gives. No problems means the chip can run it; fvco is there whenever the
// arithmetic is defined (R above 0, Fref a frequency input, every number within the SPI data
// word), even for a setting with problems, so the panel can show where it would land.
struct PlanCheck {
    std::optional<ExactHz> fvco;
    std::vector<std::string> problems;
};

// A plan is given only when it has no problems; otherwise plan is empty and problems say why.
// Limits are never traded for accuracy: a nearest plan that breaks one (INT under the
// prescaler's minimum, Fvco rounded past the VCO's range) is refused with the reason.
struct PlanResult {
    std::optional<Plan> plan;
    std::vector<std::string> problems;
};

// Solves and checks the frequency plan Fvco = Fref / R * (INT + FRAC / MOD), Fpfd = Fref / R,
// in exact integer arithmetic; problems are English sentences naming the numbers involved.
// Frequencies given must be frequency inputs (FrequencyInput.hpp); others are problems.
class FrequencyPlanner {
public:
    // The limits, and the largest R, INT, MOD and PRE their fields in the map hold; a map
    // without one of those fields bounds it by the data word. The PREs "best" may choose are
    // those the limits describe that the PRE field holds.
    FrequencyPlanner(const chip::PlanLimits& limits, const chip::Chip& map);

    // Every reason the setting cannot work, and the exact Fvco it gives.
    PlanCheck check(const PlanInput& input, std::uint32_t n_int, std::uint32_t frac,
                    std::uint32_t mod) const;

    // On a channel raster: MOD = Fpfd / step, which must be a whole number the MOD field
    // holds (a step that does not divide Fpfd is refused, naming the nearest that do), FRAC
    // the nearest channel, then reduced.
    PlanResult solve_step(const PlanInput& input, const ExactHz& fvco, const ExactHz& step) const;

    // The smallest error the MOD field allows: the best rational approximation of the
    // fraction of N with a denominator up to the MOD field's maximum. The prescaler is the
    // input's when the plan works with it, else the lowest PRE it works with.
    PlanResult solve_best(const PlanInput& input, const ExactHz& fvco) const;

private:
    enum class Prescaler { as_given, any_that_works };

    std::vector<std::string> input_problems(const PlanInput& input, const ExactHz& fvco) const;
    PlanResult finish(const PlanInput& input, const ExactHz& fvco, ExactHz::Wide n_int,
                      std::uint64_t frac, std::uint64_t mod, Prescaler prescaler) const;
    std::optional<int> working_prescaler(PlanInput input, const Plan& plan) const;

    chip::PlanLimits limits_;
    std::uint32_t r_max_;
    std::uint32_t int_max_;
    std::uint32_t mod_max_;
    std::vector<int> prescalers_; // ascending
};

} // namespace korvan

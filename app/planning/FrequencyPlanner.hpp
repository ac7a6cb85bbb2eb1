#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvan {

// The chip's limits and the widths of its register fields, as plain values. A limit left empty
// is not checked.
struct PlanBounds {
    std::optional<std::uint64_t> vco_min_hz;
    std::optional<std::uint64_t> vco_max_hz;
    std::optional<std::uint64_t> pfd_max_hz;
    // Smallest INT the prescaler can count to, and the highest Fvco it takes in, indexed by the
    // PRE choice; a PRE past the end of a table (or negative) or an empty entry has no limit
    // there. The PREs either table describes are the ones "best" may choose from.
    std::vector<std::optional<std::uint32_t>> min_int_by_pre;
    std::vector<std::optional<std::uint64_t>> max_hz_by_pre;
    std::uint32_t int_max = 0; // largest INT its register field holds, e.g. (1 << 20) - 1
    std::uint32_t mod_max = 0; // largest MOD its register field holds
};

struct PlanInput {
    std::uint64_t fref_hz = 0;
    std::uint32_t r = 1;
    int pre = 0;
};

// An exact frequency as a fraction of Hz, always kept reduced with a denominator above 0, so
// two equal frequencies have equal fields. The numerator is 128 bits wide because Fref times
// N reaches past 2^64 long before either operand does.
struct ExactHz {
    unsigned __int128 numerator = 0;
    std::uint64_t denominator = 1;

    double to_hz() const;
    // In MHz: the exact decimal when it ends within 12 decimals ("3012.5"), otherwise rounded
    // to 12 decimals behind "≈ " ("≈ 33.333333333333").
    std::string to_mhz_text() const;
    // "name = 3012.5 MHz", or "name ≈ 33.333333333333 MHz" when rounded.
    std::string stated_as(const std::string& name) const;

    friend bool operator==(const ExactHz& a, const ExactHz& b)
    {
        return a.numerator == b.numerator && a.denominator == b.denominator;
    }
    friend bool operator!=(const ExactHz& a, const ExactHz& b) { return !(a == b); }
};

// A setting the chip can be given. MOD 0 means an integer N, and then FRAC is 0 too; otherwise
// FRAC / MOD is reduced and below 1.
struct Plan {
    std::uint32_t n_int = 0;
    std::uint32_t frac = 0;
    std::uint32_t mod = 0;
    int pre = 0; // the prescaler choice the plan works with
    ExactHz fvco;
    double error_hz = 0.0;  // achieved minus wanted
    double error_ppm = 0.0; // error_hz relative to the wanted Fvco
};

// What a setting gives. No problems means the chip can run it; fvco is there whenever the
// arithmetic is defined (R above 0), even for a setting with problems, so the panel can show
// where it would land.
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
class FrequencyPlanner {
public:
    explicit FrequencyPlanner(PlanBounds bounds);

    // Every reason the setting cannot work, and the exact Fvco it gives.
    PlanCheck check(const PlanInput& input, std::uint32_t n_int, std::uint32_t frac,
                    std::uint32_t mod) const;

    // On a channel raster: MOD = round(Fpfd / step), FRAC = round(fraction of N * MOD), then
    // reduced. The step must be above 0 and no coarser than Fpfd.
    PlanResult solve_step(const PlanInput& input, std::uint64_t fvco_hz,
                          std::uint64_t step_hz) const;

    // The smallest error the MOD field allows: the best rational approximation of the
    // fraction of N with a denominator up to mod_max. The prescaler is the input's when the
    // plan works with it, else the lowest PRE the bounds describe that it works with.
    PlanResult solve_best(const PlanInput& input, std::uint64_t fvco_hz) const;

private:
    enum class Prescaler { as_given, any_that_works };

    std::vector<std::string> input_problems(const PlanInput& input, std::uint64_t fvco_hz) const;
    PlanResult finish(const PlanInput& input, std::uint64_t fvco_hz, unsigned __int128 n_int,
                      std::uint64_t frac, std::uint64_t mod, Prescaler prescaler) const;
    // The lowest PRE the bounds describe that the plan works with.
    std::optional<int> working_prescaler(PlanInput input, const Plan& plan) const;

    PlanBounds bounds_;
};

} // namespace korvan

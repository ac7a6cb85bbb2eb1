#include <korvan/FrequencyPlanner.hpp>

#include "korvan/BestFraction.hpp"
#include "korvan/WideArithmetic.hpp"

#include <korvan/FrequencyInput.hpp>
#include <korvan/KorvanChip.hpp>

#include <algorithm>
#include <climits>
#include <set>
#include <string>
#include <utility>

namespace korvan {

namespace {

using wide::to_text;
using wide::Wide;

// The bounds of the arithmetic below: every frequency is n / d Hz with n < 2^64 and d | 10^6,
// so d < 2^20 (FrequencyInput.hpp); R, INT, FRAC and MOD are below 2^20, the SPI data word.
// Limits are below 2^64 Hz.
static_assert(chip::SPI_DATA_BITS <= 20);
constexpr std::uint32_t WORD_MAX = (1u << chip::SPI_DATA_BITS) - 1;

// The largest value the field holds, never more than the data word; a map without the field
// bounds it by the word.
std::uint32_t field_maximum(const chip::Chip& map, const chip::Register& reg, const char* field)
{
    const auto span = reg.field(field);
    return std::min({span ? span->maximum() : map.word_max(), map.word_max(), WORD_MAX});
}

std::string mhz(const ExactHz& value) { return value.to_mhz_text() + " MHz"; }
std::string mhz(std::uint64_t hz) { return mhz(ExactHz{hz, 1}); }

// Exact, with a rounded decimal beside a fraction: "30000 Hz", "13000000/433 Hz (≈ 30023.094688
// Hz)".
std::string exact_hz(const ExactHz& value)
{
    const std::string exact = value.exact_text() + " Hz";
    return value.terminates() ? exact : exact + " (≈ " + value.rounded_text(6) + " Hz)";
}

// "866" or "866 + 2/3".
std::string mixed_text(Wide numerator, Wide denominator)
{
    const Wide rest = numerator % denominator;
    const std::string whole = to_text(numerator / denominator);
    if (rest == 0)
        return whole;
    const Wide divisor = wide::gcd(rest, denominator);
    return whole + " + " + to_text(rest / divisor) + "/" + to_text(denominator / divisor);
}

std::string above_field(const char* what, Wide value, std::uint32_t maximum)
{
    return std::string(what) + " " + to_text(value) + " is above " + std::to_string(maximum) +
           ", the largest its field holds";
}

bool usable(const ExactHz& fref) { return fref.numerator != 0 && is_frequency_input(fref); }

// Fref / R, with R between 1 and 2^20 - 1: the denominator stays below 2^40.
ExactHz fpfd(const PlanInput& input)
{
    return ExactHz::ratio(input.fref.numerator, input.fref.denominator * input.r);
}

void check_frequency(const ExactHz& value, const std::string& name, std::vector<std::string>& out)
{
    if (!is_frequency_input(value))
        out.push_back(name + " " + exact_hz(value) +
                      " is not a frequency the planner takes: whole microhertz up to 10 THz");
}

void check_reference(const chip::PlanLimits& limits, std::uint32_t r_max, const PlanInput& input,
                     std::vector<std::string>& out)
{
    if (input.fref.numerator == 0)
        out.push_back("Fref is 0 Hz: the reference must be above 0");
    check_frequency(input.fref, "Fref", out);
    if (input.r == 0)
        out.push_back("R is 0: the reference divider must be at least 1");
    if (input.r > r_max)
        out.push_back(above_field("R", input.r, r_max));
    if (input.r == 0 || !limits.pfd_max_hz || !is_frequency_input(input.fref))
        return;
    // Below 2^64 * 2^20 * 2^20.
    if (input.fref.numerator > Wide{*limits.pfd_max_hz} * input.r * input.fref.denominator)
        out.push_back("Fpfd " + mhz(fpfd(input)) +
                      " (Fref / R) is above the phase detector's limit of " +
                      mhz(*limits.pfd_max_hz));
}

void check_prescaler(const chip::PlanLimits& limits, int pre, std::uint32_t n_int,
                     const std::optional<ExactHz>& fvco, std::vector<std::string>& out)
{
    if (pre < 0)
        return;
    const std::string named = "with PRE " + std::to_string(pre);
    const auto key = static_cast<unsigned>(pre);
    if (const auto min_int = limits.min_int_by_pre.find(key);
        min_int != limits.min_int_by_pre.end() && n_int < min_int->second)
        out.push_back("INT " + std::to_string(n_int) + " is below " +
                      std::to_string(min_int->second) + ", the smallest the prescaler counts to " +
                      named);
    // Both sides below 2^64 * 2^64.
    if (const auto max_hz = limits.max_hz_by_pre.find(key);
        max_hz != limits.max_hz_by_pre.end() && fvco &&
        fvco->numerator > Wide{max_hz->second} * fvco->denominator)
        out.push_back("Fvco " + mhz(*fvco) + " is above " + mhz(max_hz->second) +
                      ", the highest the prescaler takes in " + named);
}

void check_vco_range(const chip::PlanLimits& limits, const ExactHz& fvco, const std::string& label,
                     std::vector<std::string>& out)
{
    if (limits.vco_min_hz && fvco.numerator < Wide{*limits.vco_min_hz} * fvco.denominator)
        out.push_back(label + " " + mhz(fvco) + " is below the VCO's minimum of " +
                      mhz(*limits.vco_min_hz));
    if (limits.vco_max_hz && fvco.numerator > Wide{*limits.vco_max_hz} * fvco.denominator)
        out.push_back(label + " " + mhz(fvco) + " is above the VCO's maximum of " +
                      mhz(*limits.vco_max_hz));
}

// N = Fvco * R / Fref as numerator and denominator: below 2^64 * 2^20 * 2^20 = 2^104 and
// 2^20 * 2^64 = 2^84.
std::pair<Wide, Wide> wanted_n(const PlanInput& input, const ExactHz& fvco)
{
    return {fvco.numerator * input.r * input.fref.denominator,
            Wide{fvco.denominator} * input.fref.numerator};
}

} // namespace

FrequencyPlanner::FrequencyPlanner(const chip::PlanLimits& limits, const chip::Chip& map)
    : limits_(limits), r_max_(field_maximum(map, map.ref, "R")),
      int_max_(field_maximum(map, map.cint, "INT")), mod_max_(field_maximum(map, map.cmod, "MOD"))
{
    const auto pre_span = map.ctr1.field("PRE");
    const std::uint32_t pre_max = pre_span ? pre_span->maximum() : UINT32_MAX;
    std::set<unsigned> described;
    for (const auto& entry : limits.min_int_by_pre)
        described.insert(entry.first);
    for (const auto& entry : limits.max_hz_by_pre)
        described.insert(entry.first);
    for (const unsigned pre : described)
        if (pre <= pre_max && pre <= INT_MAX)
            prescalers_.push_back(static_cast<int>(pre));
}

PlanCheck FrequencyPlanner::check(const PlanInput& input, std::uint32_t n_int, std::uint32_t frac,
                                  std::uint32_t mod) const
{
    PlanCheck result;
    auto& problems = result.problems;
    check_reference(limits_, r_max_, input, problems);
    if (mod == 0 && frac != 0)
        problems.push_back("FRAC is " + std::to_string(frac) +
                           " while MOD is 0: the chip ignores FRAC and runs an integer N");
    if (mod > mod_max_)
        problems.push_back(above_field("MOD", mod, mod_max_));
    if (mod != 0 && frac >= mod)
        problems.push_back("FRAC " + std::to_string(frac) + " is not below MOD " +
                           std::to_string(mod) + ": the fraction of N must stay under 1");
    if (n_int == 0 && mod == 0)
        problems.push_back("INT is 0 with MOD 0: N would be 0 and the divider cannot divide by 0");
    if (n_int > int_max_)
        problems.push_back(above_field("INT", n_int, int_max_));
    const bool in_word = std::max({input.r, n_int, frac, mod}) <= WORD_MAX;
    if (input.r != 0 && in_word && is_frequency_input(input.fref)) {
        // INT * MOD + FRAC < 2^40, times Fref's numerator below 2^104; R * MOD times Fref's
        // denominator below 2^60.
        const Wide n_times_mod = mod == 0 ? n_int : Wide{n_int} * mod + frac;
        const std::uint64_t per_mod = mod == 0 ? 1 : mod;
        result.fvco = ExactHz::ratio(input.fref.numerator * n_times_mod,
                                     input.fref.denominator * input.r * per_mod);
    }
    check_prescaler(limits_, input.pre, n_int, result.fvco, problems);
    if (result.fvco)
        check_vco_range(limits_, *result.fvco, "Fvco", problems);
    return result;
}

PlanResult FrequencyPlanner::solve_step(const PlanInput& input, const ExactHz& fvco,
                                        const ExactHz& step) const
{
    PlanResult result;
    auto& problems = result.problems;
    problems = input_problems(input, fvco);
    Wide mod = 0;
    if (step.numerator == 0) {
        problems.push_back("The channel step is 0 Hz: it must be above 0");
    } else if (!is_frequency_input(step)) {
        check_frequency(step, "The channel step", problems);
    } else if (usable(input.fref) && input.r != 0 && input.r <= r_max_) {
        // Fpfd / step: below 2^64 * 2^20 over below 2^20 * 2^20 * 2^64.
        const Wide m_num = input.fref.numerator * step.denominator;
        const Wide m_den = Wide{input.fref.denominator} * input.r * step.numerator;
        const Wide whole = m_num / m_den;
        const bool divides = m_num % m_den == 0;
        if (whole == 0)
            problems.push_back("The channel step of " + mhz(step) + " is larger than Fpfd " +
                               mhz(fpfd(input)) + ": MOD would be below 1");
        else if (whole > mod_max_)
            problems.push_back("A channel step of " + mhz(step) + " needs MOD " +
                               mixed_text(m_num, m_den) + ", above " + std::to_string(mod_max_) +
                               ", the largest its field holds");
        else if (!divides) {
            // Fpfd / k has a denominator below 2^40 * 2^20.
            const auto grid = [&](Wide k) {
                const ExactHz channel = ExactHz::ratio(
                    input.fref.numerator, input.fref.denominator * input.r * std::uint64_t(k));
                const std::string about =
                    channel.terminates() ? "" : "≈ " + channel.rounded_text(6) + " Hz, ";
                return channel.exact_text() + " Hz (" + about + "MOD " + to_text(k) + ")";
            };
            std::string nearest = "the nearest step that does is " + grid(whole);
            if (whole < mod_max_)
                nearest =
                    "the nearest steps that do are " + grid(whole) + " and " + grid(whole + 1);
            problems.push_back("The channel step of " + exact_hz(step) + " does not divide Fpfd " +
                               exact_hz(fpfd(input)) +
                               " (Fpfd / step = " + mixed_text(m_num, m_den) + "): " + nearest);
        } else {
            mod = whole;
        }
    }
    if (!problems.empty())
        return result;

    // On the raster the channels are the multiples of step: FRAC = round(fraction of N * MOD),
    // half up; 2 * rest * MOD stays below 2^84 * 2^21.
    const auto [n_num, n_den] = wanted_n(input, fvco);
    const Wide frac = (2 * (n_num % n_den) * mod + n_den) / (2 * n_den);
    return finish(input, fvco, n_num / n_den, static_cast<std::uint64_t>(frac),
                  static_cast<std::uint64_t>(mod), Prescaler::as_given);
}

PlanResult FrequencyPlanner::solve_best(const PlanInput& input, const ExactHz& fvco) const
{
    PlanResult result;
    result.problems = input_problems(input, fvco);
    if (!result.problems.empty())
        return result;

    const auto [n_num, n_den] = wanted_n(input, fvco);
    const Wide limit = std::max<std::uint32_t>(mod_max_, 1);
    const auto [frac, mod] = best_fraction(n_num % n_den, n_den, limit);
    return finish(input, fvco, n_num / n_den, static_cast<std::uint64_t>(frac),
                  static_cast<std::uint64_t>(mod), Prescaler::any_that_works);
}

std::vector<std::string> FrequencyPlanner::input_problems(const PlanInput& input,
                                                          const ExactHz& fvco) const
{
    std::vector<std::string> problems;
    check_reference(limits_, r_max_, input, problems);
    if (fvco.numerator == 0)
        problems.push_back("The wanted Fvco is 0 Hz: it must be above 0");
    check_frequency(fvco, "The wanted Fvco", problems);
    check_vco_range(limits_, fvco, "The wanted Fvco", problems);
    return problems;
}

std::optional<int> FrequencyPlanner::working_prescaler(PlanInput input, const Plan& plan) const
{
    for (const int pre : prescalers_) {
        input.pre = pre;
        if (check(input, plan.n_int, plan.frac, plan.mod).problems.empty())
            return pre;
    }
    return std::nullopt;
}

// Takes FRAC / MOD with FRAC <= MOD and MOD >= 1 as rounded, and turns it into the chip's
// form: a full fraction carried into INT, reduced, and an empty one as MOD 0.
PlanResult FrequencyPlanner::finish(const PlanInput& input, const ExactHz& fvco, Wide n_int,
                                    std::uint64_t frac, std::uint64_t mod,
                                    Prescaler prescaler) const
{
    PlanResult result;
    if (frac == mod) {
        ++n_int;
        frac = 0;
    }
    if (frac == 0) {
        mod = 0;
    } else {
        const auto divisor = static_cast<std::uint64_t>(wide::gcd(frac, mod));
        frac /= divisor;
        mod /= divisor;
    }
    if (n_int > int_max_) {
        result.problems.push_back(above_field("INT", n_int, int_max_));
        return result;
    }

    Plan plan;
    plan.n_int = static_cast<std::uint32_t>(n_int);
    plan.frac = static_cast<std::uint32_t>(frac);
    plan.mod = static_cast<std::uint32_t>(mod);
    plan.pre = input.pre;
    PlanCheck checked = check(input, plan.n_int, plan.frac, plan.mod);
    // Without a prescaler that works, the problems told are the given one's: the user chose it.
    if (!checked.problems.empty() && prescaler == Prescaler::any_that_works) {
        if (const std::optional<int> pre = working_prescaler(input, plan)) {
            plan.pre = *pre;
            checked.problems.clear();
        }
    }
    if (!checked.problems.empty()) {
        result.problems = std::move(checked.problems);
        return result;
    }

    plan.fvco = *checked.fvco;
    // The common denominator divides 10^6 * R * MOD < 2^60; each value times it stays below
    // 10^13 * 2^20 * 2^60 < 2^124.
    plan.error = ExactOffset::between(plan.fvco, fvco);
    plan.error_ppm = plan.error.to_hz() / fvco.to_hz() * 1e6;
    result.plan = plan;
    return result;
}

} // namespace korvan

#include "planning/FrequencyPlanner.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace korvan {

namespace {

using Wide = unsigned __int128;

// Digits the text of a frequency keeps after the MHz point.
constexpr int MHZ_DECIMALS = 12;
constexpr std::uint64_t HZ_PER_MHZ = 1'000'000;

// std::gcd and std::to_string know nothing of 128-bit integers in strict C++17.
Wide gcd(Wide a, Wide b)
{
    while (b != 0) {
        a %= b;
        std::swap(a, b);
    }
    return a;
}

std::string to_text(Wide value)
{
    std::string digits;
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return {digits.rbegin(), digits.rend()};
}

Wide power_of_ten(int exponent)
{
    Wide value = 1;
    for (int i = 0; i < exponent; ++i)
        value *= 10;
    return value;
}

// Every denominator handed in is R or R * MOD, both below 2^64, so the reduced one fits.
ExactHz reduced(Wide numerator, Wide denominator)
{
    const Wide divisor = gcd(numerator, denominator);
    return {numerator / divisor, static_cast<std::uint64_t>(denominator / divisor)};
}

std::string mhz(const ExactHz& value) { return value.to_mhz_text() + " MHz"; }
std::string mhz(std::uint64_t hz) { return mhz(ExactHz{hz, 1}); }

std::string fref_zero() { return "Fref is 0 Hz: the reference must be above 0"; }
std::string r_zero() { return "R is 0: the reference divider must be at least 1"; }

std::string int_above_field(Wide n_int, std::uint32_t int_max)
{
    return "INT " + to_text(n_int) + " is above " + std::to_string(int_max) +
           ", the largest its field holds";
}

void check_pfd(const PlanBounds& bounds, const PlanInput& input, std::vector<std::string>& out)
{
    if (input.r == 0 || !bounds.pfd_max_hz)
        return;
    if (input.fref_hz > Wide{*bounds.pfd_max_hz} * input.r)
        out.push_back("Fpfd " + mhz(reduced(input.fref_hz, input.r)) +
                      " (Fref / R) is above the phase detector's limit of " +
                      mhz(*bounds.pfd_max_hz));
}

// The entry of a table indexed by PRE, if the PRE has one.
template <class T> std::optional<T> by_pre(const std::vector<std::optional<T>>& table, int pre)
{
    if (pre < 0 || static_cast<std::size_t>(pre) >= table.size())
        return std::nullopt;
    return table[static_cast<std::size_t>(pre)];
}

void check_prescaler(const PlanBounds& bounds, int pre, std::uint32_t n_int,
                     const std::optional<ExactHz>& fvco, std::vector<std::string>& out)
{
    const std::string named = "with PRE " + std::to_string(pre);
    if (const auto min_int = by_pre(bounds.min_int_by_pre, pre); min_int && n_int < *min_int)
        out.push_back("INT " + std::to_string(n_int) + " is below " + std::to_string(*min_int) +
                      ", the smallest the prescaler counts to " + named);
    if (const auto max_hz = by_pre(bounds.max_hz_by_pre, pre);
        max_hz && fvco && fvco->numerator > Wide{*max_hz} * fvco->denominator)
        out.push_back("Fvco " + mhz(*fvco) + " is above " + mhz(*max_hz) +
                      ", the highest the prescaler takes in " + named);
}

void check_vco_range(const PlanBounds& bounds, const ExactHz& fvco, const std::string& label,
                     std::vector<std::string>& out)
{
    // Both sides scaled by the denominator: below 2^64 each, so the products fit in 128 bits.
    if (bounds.vco_min_hz && fvco.numerator < Wide{*bounds.vco_min_hz} * fvco.denominator)
        out.push_back(label + " " + mhz(fvco) + " is below the VCO's minimum of " +
                      mhz(*bounds.vco_min_hz));
    if (bounds.vco_max_hz && fvco.numerator > Wide{*bounds.vco_max_hz} * fvco.denominator)
        out.push_back(label + " " + mhz(fvco) + " is above the VCO's maximum of " +
                      mhz(*bounds.vco_max_hz));
}

// The distance |x - a/b| for x = x_num / x_den, scaled by x_den * b; the caller compares two
// of them cross-multiplied by the other's b. x_num < x_den < 2^64 and b < 2^32, so this stays
// below 2^96 and the cross product below 2^128.
Wide scaled_distance(Wide x_num, Wide x_den, Wide a, Wide b)
{
    const Wide lhs = x_num * b;
    const Wide rhs = a * x_den;
    return lhs > rhs ? lhs - rhs : rhs - lhs;
}

// The fraction a/b closest to x_num / x_den (0 <= x < 1) with 1 <= b <= limit. It is either
// the last continued-fraction convergent whose denominator fits, or the semiconvergent with
// the largest step that still fits; on a tie the smaller denominator wins.
std::pair<Wide, Wide> best_fraction(Wide x_num, Wide x_den, Wide limit)
{
    Wide p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    Wide num = x_num, den = x_den;
    while (true) {
        const Wide term = num / den;
        const Wide q2 = term * q1 + q0;
        if (q2 > limit)
            break;
        const Wide p2 = term * p1 + p0;
        p0 = p1;
        q0 = q1;
        p1 = p2;
        q1 = q2;
        const Wide rest = num % den;
        if (rest == 0)
            return {p1, q1};
        num = den;
        den = rest;
    }
    // The first term of x < 1 is 0, giving 0/1, so q1 >= 1 here.
    const Wide step = (limit - q0) / q1;
    if (step == 0)
        return {p1, q1};
    const Wide semi_p = p0 + step * p1;
    const Wide semi_q = q0 + step * q1;
    const Wide convergent_off = scaled_distance(x_num, x_den, p1, q1) * semi_q;
    const Wide semi_off = scaled_distance(x_num, x_den, semi_p, semi_q) * q1;
    if (semi_off < convergent_off)
        return {semi_p, semi_q};
    return {p1, q1};
}

} // namespace

double ExactHz::to_hz() const
{
    return static_cast<double>(numerator) / static_cast<double>(denominator);
}

std::string ExactHz::to_mhz_text() const
{
    if (denominator == 0)
        return "undefined";
    // Below 2^84, so the remainder scaled by 10^12 stays below 2^124 and doubled below 2^125.
    const Wide per_mhz = Wide{denominator} * HZ_PER_MHZ;
    const Wide scale = power_of_ten(MHZ_DECIMALS);
    Wide whole = numerator / per_mhz;
    const Wide scaled = numerator % per_mhz * scale;
    const bool exact = scaled % per_mhz == 0;
    Wide decimals = exact ? scaled / per_mhz : (2 * scaled + per_mhz) / (2 * per_mhz);
    if (decimals == scale) {
        ++whole;
        decimals = 0;
    }
    std::string digits = to_text(decimals);
    digits.insert(0, static_cast<std::size_t>(MHZ_DECIMALS) - digits.size(), '0');
    if (!exact)
        return "≈ " + to_text(whole) + "." + digits;
    digits.erase(digits.find_last_not_of('0') + 1);
    return digits.empty() ? to_text(whole) : to_text(whole) + "." + digits;
}

std::string ExactHz::stated_as(const std::string& name) const
{
    const std::string text = to_mhz_text();
    const bool rounded = text.rfind("≈ ", 0) == 0;
    return name + (rounded ? " " : " = ") + text + " MHz";
}

FrequencyPlanner::FrequencyPlanner(PlanBounds bounds) : bounds_(std::move(bounds)) {}

PlanCheck FrequencyPlanner::check(const PlanInput& input, std::uint32_t n_int, std::uint32_t frac,
                                  std::uint32_t mod) const
{
    PlanCheck result;
    auto& problems = result.problems;
    if (input.fref_hz == 0)
        problems.push_back(fref_zero());
    if (input.r == 0)
        problems.push_back(r_zero());
    check_pfd(bounds_, input, problems);
    if (mod == 0 && frac != 0)
        problems.push_back("FRAC is " + std::to_string(frac) +
                           " while MOD is 0: the chip ignores FRAC and runs an integer N");
    if (mod > bounds_.mod_max)
        problems.push_back("MOD " + std::to_string(mod) + " is above " +
                           std::to_string(bounds_.mod_max) + ", the largest its field holds");
    if (mod != 0 && frac >= mod)
        problems.push_back("FRAC " + std::to_string(frac) + " is not below MOD " +
                           std::to_string(mod) + ": the fraction of N must stay under 1");
    if (n_int == 0 && mod == 0)
        problems.push_back("INT is 0 with MOD 0: N would be 0 and the divider cannot divide by 0");
    if (n_int > bounds_.int_max)
        problems.push_back(int_above_field(n_int, bounds_.int_max));
    if (input.r != 0) {
        // INT * MOD + FRAC < 2^64 for any 32-bit fields, so times Fref it fits in 128 bits.
        if (mod == 0)
            result.fvco = reduced(Wide{input.fref_hz} * n_int, input.r);
        else
            result.fvco =
                reduced(Wide{input.fref_hz} * (Wide{n_int} * mod + frac), Wide{input.r} * mod);
    }
    check_prescaler(bounds_, input.pre, n_int, result.fvco, problems);
    if (result.fvco)
        check_vco_range(bounds_, *result.fvco, "Fvco", problems);
    return result;
}

PlanResult FrequencyPlanner::solve_step(const PlanInput& input, std::uint64_t fvco_hz,
                                        std::uint64_t step_hz) const
{
    PlanResult result;
    result.problems = input_problems(input, fvco_hz);
    Wide mod = 0;
    if (step_hz == 0) {
        result.problems.push_back("The channel step is 0 Hz: it must be above 0");
    } else if (input.fref_hz != 0 && input.r != 0) {
        // Fpfd / step = Fref / (R * step), rounded half up.
        const Wide per_channel = Wide{input.r} * step_hz;
        mod = (2 * Wide{input.fref_hz} + per_channel) / (2 * per_channel);
        if (input.fref_hz < per_channel)
            result.problems.push_back(
                "The channel step of " + mhz(step_hz) + " is larger than Fpfd " +
                mhz(reduced(input.fref_hz, input.r)) + ": MOD would be below 1");
        else if (mod > bounds_.mod_max)
            result.problems.push_back("A channel step of " + mhz(step_hz) + " needs MOD " +
                                      to_text(mod) + ", above " + std::to_string(bounds_.mod_max) +
                                      ", the largest its field holds");
    }
    if (!result.problems.empty())
        return result;

    const Wide n_times_fref = Wide{fvco_hz} * input.r;
    const Wide rest = n_times_fref % input.fref_hz;
    const Wide frac = (2 * rest * mod + input.fref_hz) / (2 * Wide{input.fref_hz});
    return finish(input, fvco_hz, n_times_fref / input.fref_hz, static_cast<std::uint64_t>(frac),
                  static_cast<std::uint64_t>(mod), Prescaler::as_given);
}

PlanResult FrequencyPlanner::solve_best(const PlanInput& input, std::uint64_t fvco_hz) const
{
    PlanResult result;
    result.problems = input_problems(input, fvco_hz);
    if (!result.problems.empty())
        return result;

    const Wide n_times_fref = Wide{fvco_hz} * input.r;
    const Wide limit = std::max<std::uint32_t>(bounds_.mod_max, 1);
    const auto [frac, mod] = best_fraction(n_times_fref % input.fref_hz, input.fref_hz, limit);
    return finish(input, fvco_hz, n_times_fref / input.fref_hz, static_cast<std::uint64_t>(frac),
                  static_cast<std::uint64_t>(mod), Prescaler::any_that_works);
}

std::vector<std::string> FrequencyPlanner::input_problems(const PlanInput& input,
                                                          std::uint64_t fvco_hz) const
{
    std::vector<std::string> problems;
    if (input.fref_hz == 0)
        problems.push_back(fref_zero());
    if (input.r == 0)
        problems.push_back(r_zero());
    check_pfd(bounds_, input, problems);
    if (fvco_hz == 0)
        problems.push_back("The wanted Fvco is 0 Hz: it must be above 0");
    check_vco_range(bounds_, ExactHz{fvco_hz, 1}, "The wanted Fvco", problems);
    return problems;
}

std::optional<int> FrequencyPlanner::working_prescaler(PlanInput input, const Plan& plan) const
{
    const std::size_t choices =
        std::max(bounds_.min_int_by_pre.size(), bounds_.max_hz_by_pre.size());
    for (int pre = 0; static_cast<std::size_t>(pre) < choices; ++pre) {
        if (!by_pre(bounds_.min_int_by_pre, pre) && !by_pre(bounds_.max_hz_by_pre, pre))
            continue;
        input.pre = pre;
        if (check(input, plan.n_int, plan.frac, plan.mod).problems.empty())
            return pre;
    }
    return std::nullopt;
}

// Takes FRAC / MOD with FRAC <= MOD and MOD >= 1 as rounded, and turns it into the chip's
// form: a full fraction carried into INT, reduced, and an empty one as MOD 0.
PlanResult FrequencyPlanner::finish(const PlanInput& input, std::uint64_t fvco_hz,
                                    unsigned __int128 n_int, std::uint64_t frac, std::uint64_t mod,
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
        const auto divisor = static_cast<std::uint64_t>(gcd(frac, mod));
        frac /= divisor;
        mod /= divisor;
    }
    if (n_int > bounds_.int_max) {
        result.problems.push_back(int_above_field(n_int, bounds_.int_max));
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
    // achieved - wanted over the achieved denominator; both terms stay below 2^128 and the
    // sign is kept apart because the difference may not fit a signed 128-bit value.
    const Wide wanted = Wide{fvco_hz} * plan.fvco.denominator;
    const bool above = plan.fvco.numerator >= wanted;
    const Wide off = above ? plan.fvco.numerator - wanted : wanted - plan.fvco.numerator;
    const double off_hz = static_cast<double>(off) / static_cast<double>(plan.fvco.denominator);
    plan.error_hz = above ? off_hz : -off_hz;
    plan.error_ppm = plan.error_hz / static_cast<double>(fvco_hz) * 1e6;
    result.plan = plan;
    return result;
}

} // namespace korvan

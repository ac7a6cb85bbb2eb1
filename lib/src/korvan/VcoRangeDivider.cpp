#include <korvan/FrequencyPlanner.hpp>

#include "korvan/WideArithmetic.hpp"

#include <korvan/FrequencyInput.hpp>

#include <algorithm>
#include <vector>

namespace korvan {

namespace {

using wide::Wide;

// Frequencies from Fvco_lo to Fvco_hi, both scaled by R times Fref's denominator (below 2^40):
// the scaled Fpfd is Fref's numerator, below 2^64, so every bound below stays under 2^104.
struct Span {
    Wide low;
    Wide high;
};

// Whether the spans together cover [low, high]: swept upwards from low, each span that starts
// within what is covered so far carrying it on.
bool covered(std::vector<Span> spans, Wide low, Wide high)
{
    std::sort(spans.begin(), spans.end(),
              [](const Span& a, const Span& b) { return a.low < b.low; });
    Wide reached = low;
    for (const Span& span : spans) {
        if (span.low > reached)
            break;
        reached = std::max(reached, span.high);
    }
    return reached >= high;
}

} // namespace

std::optional<std::uint32_t> FrequencyPlanner::smallest_r_for_vco_range(const ExactHz& fref) const
{
    if (!limits_.vco_min_hz || !limits_.vco_max_hz || fref.numerator == 0 ||
        !is_frequency_input(fref))
        return std::nullopt;
    for (std::uint32_t r = 1; r <= r_max_; ++r) {
        const Wide scale = Wide{r} * fref.denominator;
        const Wide pfd = fref.numerator;
        if (limits_.pfd_max_hz && pfd > Wide{*limits_.pfd_max_hz} * scale)
            continue;
        // The largest INT bounds every prescaler's reach: N stays below INT's maximum.
        const Wide reach = pfd * int_max_;
        std::vector<Span> spans;
        for (const int pre : prescalers_) {
            const auto key = static_cast<unsigned>(pre);
            const auto min_int = limits_.min_int_by_pre.find(key);
            const auto max_hz = limits_.max_hz_by_pre.find(key);
            const Wide low = min_int == limits_.min_int_by_pre.end() ? 0 : pfd * min_int->second;
            const Wide high = max_hz == limits_.max_hz_by_pre.end()
                                  ? reach
                                  : std::min(reach, Wide{max_hz->second} * scale);
            if (low <= high)
                spans.push_back({low, high});
        }
        // Without a prescaler the limits describe, "best" keeps the one it is given, unchecked.
        if (prescalers_.empty())
            spans.push_back({0, reach});
        if (covered(spans, Wide{*limits_.vco_min_hz} * scale, Wide{*limits_.vco_max_hz} * scale))
            return r;
    }
    return std::nullopt;
}

} // namespace korvan

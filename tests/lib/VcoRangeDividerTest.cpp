#include "FrequencyPlannerSupport.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace planner_test;

TEST(VcoRangeDivider, TheSmallestRThatPlansTheWholeRange)
{
    const auto map = chip_map(WORD_BITS, WORD_BITS, 10);
    struct Case {
        const char* what;
        korvan::chip::PlanLimits limits;
        korvan::ExactHz fref;
        std::optional<std::uint32_t> r;
    };
    korvan::chip::PlanLimits slow_detector = shipped_limits();
    slow_detector.pfd_max_hz = 10 * MHZ;
    korvan::chip::PlanLimits gap = shipped_limits();
    // Nothing takes in 3000 to 4000 MHz, whatever R.
    gap.max_hz_by_pre[1] = 3000 * MHZ;
    gap.max_hz_by_pre[2] = 3000 * MHZ;
    korvan::chip::PlanLimits meeting = shipped_limits();
    meeting.min_int_by_pre[1] = 80; // 8/9 starts at 2000 MHz exactly with Fpfd 25 MHz
    korvan::chip::PlanLimits no_range = shipped_limits();
    no_range.vco_max_hz.reset();
    const Case cases[] = {
        // R 3 (33.3 MHz) leaves 2000 to 2500 MHz to nobody: 8/9 starts at 75 * Fpfd.
        {"100 MHz", shipped_limits(), hz(100 * MHZ), 4},
        {"19.2 MHz", shipped_limits(), hz(19'200'000), 1},
        {"the phase detector's limit first", slow_detector, hz(100 * MHZ), 10},
        {"spans that only meet", meeting, hz(100 * MHZ), 4},
        {"a gap no R closes", gap, hz(100 * MHZ), std::nullopt},
        {"no VCO range", no_range, hz(100 * MHZ), std::nullopt},
        {"no reference", shipped_limits(), hz(0), std::nullopt},
        {"no prescaler described",
         korvan::chip::PlanLimits{shipped_limits().vco_min_hz,
                                  shipped_limits().vco_max_hz,
                                  shipped_limits().pfd_max_hz,
                                  {},
                                  {}},
         hz(100 * MHZ), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(korvan::FrequencyPlanner(c.limits, *map).smallest_r_for_vco_range(c.fref), c.r);
    }
}

// Whatever R it names, "best" does plan the edges and the middle of the range with it.
TEST(VcoRangeDivider, ItsRPlansTheEdges)
{
    const korvan::FrequencyPlanner planner(shipped_limits(), *chip_map(WORD_BITS, WORD_BITS));
    for (const std::uint64_t fref : {100 * MHZ, 122'880 * MHZ / 1000, 26 * MHZ}) {
        const auto r = planner.smallest_r_for_vco_range(hz(fref));
        ASSERT_TRUE(r) << fref;
        for (const std::uint64_t fvco : {2000 * MHZ, 2000 * MHZ + 1, 3000 * MHZ - 1, 4000 * MHZ}) {
            const auto result = planner.solve_best({hz(fref), *r, 0}, hz(fvco));
            EXPECT_TRUE(result.plan) << fref << " Hz, R " << *r << ", " << fvco << " Hz";
        }
    }
}

// The planner against a model of its own, written from the relation
// Fvco = Fref / R * (INT + FRAC / MOD) and the limits alone: every MOD the field holds is
// tried for "best", every channel near the wanted Fvco for a step.
#include "FrequencyPlannerSupport.hpp"

#include <korvan/FrequencyInput.hpp>

#include <random>
#include <sstream>
#include <utility>

using korvan::ExactHz;
using korvan::FrequencyPlanner;
using korvan::Plan;
using korvan::PlanInput;
using korvan::PlanResult;
using planner_test::chip_map;
using planner_test::gcd;
using planner_test::MHZ;
using planner_test::shipped_limits;
using Wide = ExactHz::Wide;

namespace {

constexpr std::uint64_t PER_HZ = 1'000'000; // the inputs' microhertz

// A non-negative rational, reduced; the model's own.
struct Q {
    Wide n;
    Wide d;
};

Q q(Wide n, Wide d)
{
    const Wide g = gcd(n, d);
    return {n / g, d / g};
}

bool same(const Q& a, const ExactHz& b) { return a.n == b.numerator && a.d == b.denominator; }

// Microhertz as an exact input.
ExactHz micro(std::uint64_t microhertz)
{
    const Q value = q(microhertz, PER_HZ);
    return {value.n, static_cast<std::uint64_t>(value.d)};
}

struct Case {
    std::string name;
    PlanInput input;
    ExactHz wanted;
    ExactHz step; // 0: best
    unsigned mod_bits;
};

// A candidate setting: N = INT + FRAC / MOD, MOD >= 1 here.
struct Setting {
    Wide n_int, frac, mod;
};

class Model {
public:
    Model(const korvan::chip::PlanLimits& limits, const Case& c)
        : limits_(limits), c_(c), int_max_(65535), mod_max_((1u << c.mod_bits) - 1)
    {
        // N wanted = W * R / Fref.
        target_ = q(c.wanted.numerator * c.input.r * c.input.fref.denominator,
                    Wide{c.wanted.denominator} * c.input.fref.numerator);
    }

    Q fvco(const Setting& s) const
    {
        return q(c_.input.fref.numerator * (s.n_int * s.mod + s.frac),
                 Wide{c_.input.fref.denominator} * c_.input.r * s.mod);
    }

    // |N - N wanted| * MOD * target denominator: comparable across MODs by cross products.
    Wide off(const Setting& s) const
    {
        const Wide achieved = (s.n_int * s.mod + s.frac) * target_.d;
        const Wide wanted = target_.n * s.mod;
        return achieved > wanted ? achieved - wanted : wanted - achieved;
    }

    bool works(const Setting& s, unsigned pre) const
    {
        const Q f = fvco(s);
        const auto above = [&](std::uint64_t hz) { return f.n > Wide{hz} * f.d; };
        const auto below = [&](std::uint64_t hz) { return f.n < Wide{hz} * f.d; };
        if (s.n_int > int_max_ || (s.n_int == 0 && s.frac == 0))
            return false;
        if (below(*limits_.vco_min_hz) || above(*limits_.vco_max_hz))
            return false;
        if (c_.input.fref.numerator >
            Wide{*limits_.pfd_max_hz} * c_.input.r * c_.input.fref.denominator)
            return false;
        const auto min_int = limits_.min_int_by_pre.find(pre);
        if (min_int != limits_.min_int_by_pre.end() && s.n_int < min_int->second)
            return false;
        const auto max_hz = limits_.max_hz_by_pre.find(pre);
        return max_hz == limits_.max_hz_by_pre.end() || !above(max_hz->second);
    }

    bool wanted_in_range() const
    {
        const ExactHz& w = c_.wanted;
        return w.numerator >= Wide{*limits_.vco_min_hz} * w.denominator &&
               w.numerator <= Wide{*limits_.vco_max_hz} * w.denominator;
    }

    // Every setting no other comes closer than, FRAC both below and above the target.
    std::vector<Setting> closest() const
    {
        const Wide whole = target_.n / target_.d;
        std::vector<Setting> best;
        for (Wide mod = 1; mod <= mod_max_; ++mod)
            for (Wide frac = target_.n % target_.d * mod / target_.d, k = 0; k < 2; ++k)
                consider({whole, frac + k, mod}, best);
        return best;
    }

    // The channel k * step nearest the target, the higher one on a tie, and MOD = Fpfd / step
    // when that is a whole number the field holds.
    std::optional<std::pair<Q, Wide>> channel() const
    {
        const ExactHz& s = c_.step;
        const Q mod = q(c_.input.fref.numerator * s.denominator,
                        Wide{c_.input.fref.denominator} * c_.input.r * s.numerator);
        if (mod.d != 1 || mod.n == 0 || mod.n > mod_max_)
            return std::nullopt;
        const ExactHz& w = c_.wanted;
        // W / step = k + rest: the nearer of k and k + 1.
        const Wide scaled_w = w.numerator * s.denominator;
        const Wide scaled_s = Wide{w.denominator} * s.numerator;
        Wide k = scaled_w / scaled_s;
        if (2 * (scaled_w % scaled_s) >= scaled_s)
            ++k;
        return std::pair{q(k * s.numerator, s.denominator), mod.n};
    }

private:
    void consider(Setting s, std::vector<Setting>& best) const
    {
        if (s.frac == s.mod) {
            ++s.n_int;
            s.frac = 0;
        }
        if (best.empty() || off(s) * best[0].mod < off(best[0]) * s.mod) {
            best = {s};
        } else if (off(s) * best[0].mod == off(best[0]) * s.mod) {
            const Q a = fvco(s);
            for (const Setting& b : best)
                if (fvco(b).n == a.n && fvco(b).d == a.d)
                    return;
            best.push_back(s);
        }
    }

    korvan::chip::PlanLimits limits_;
    Case c_;
    Wide int_max_, mod_max_;
    Q target_{};
};

std::string text_of(const Setting& s)
{
    const auto small = [](Wide v) { return std::to_string(static_cast<std::uint64_t>(v)); };
    return small(s.n_int) + " + " + small(s.frac) + "/" + small(s.mod);
}

std::string describe(const Case& c)
{
    std::ostringstream text;
    text << c.name << ": Fref " << c.input.fref.exact_text() << " Hz, R " << c.input.r << ", PRE "
         << c.input.pre << ", wanted " << c.wanted.exact_text() << " Hz, step "
         << c.step.exact_text() << " Hz, MOD bits " << c.mod_bits;
    return text.str();
}

void expect_exact_results(const Case& c, const Plan& plan, const Q& fvco)
{
    EXPECT_TRUE(same(fvco, plan.fvco)) << plan.fvco.exact_text();
    // achieved - wanted, worked out over the product of the denominators.
    const Wide a = fvco.n * c.wanted.denominator;
    const Wide w = c.wanted.numerator * fvco.d;
    const Q error = q(a > w ? a - w : w - a, fvco.d * c.wanted.denominator);
    EXPECT_TRUE(same(error, plan.error.size)) << plan.error.exact_text();
    EXPECT_EQ(plan.error.negative, a < w);
}

void expect_best(const FrequencyPlanner& planner, const korvan::chip::PlanLimits& limits,
                 const Case& c)
{
    const Model model(limits, c);
    const PlanResult result = planner.solve_best(c.input, c.wanted);
    if (!model.wanted_in_range()) {
        EXPECT_FALSE(result.plan.has_value());
        return;
    }
    const std::vector<Setting> closest = model.closest();
    std::vector<unsigned> pres = {static_cast<unsigned>(c.input.pre), 0, 1, 2};
    if (!result.plan) {
        for (const Setting& s : closest)
            for (unsigned pre : pres)
                EXPECT_FALSE(model.works(s, pre))
                    << "refused, yet " << text_of(s) << " works with PRE " << pre << ": "
                    << result.problems.front();
        return;
    }
    const Plan& plan = *result.plan;
    const Setting got{plan.n_int, plan.frac, plan.mod == 0 ? 1 : plan.mod};
    EXPECT_TRUE(model.off(got) * closest[0].mod == model.off(closest[0]) * got.mod)
        << "a setting comes closer: " << text_of(closest[0]);
    ASSERT_TRUE(model.works(got, static_cast<unsigned>(plan.pre)));
    // The given PRE when it works, else the lowest that does.
    if (!model.works(got, static_cast<unsigned>(c.input.pre)))
        for (int lower = 0; lower < plan.pre; ++lower)
            EXPECT_FALSE(model.works(got, static_cast<unsigned>(lower)));
    else
        EXPECT_EQ(plan.pre, c.input.pre);
    expect_exact_results(c, plan, model.fvco(got));
}

void expect_step(const FrequencyPlanner& planner, const korvan::chip::PlanLimits& limits,
                 const Case& c)
{
    const Model model(limits, c);
    const PlanResult result = planner.solve_step(c.input, c.wanted, c.step);
    const auto channel = model.channel();
    if (!channel || !model.wanted_in_range()) {
        EXPECT_FALSE(result.plan.has_value());
        return;
    }
    const auto& [fvco, mod] = *channel;
    // INT + FRAC / MOD = channel * R / Fref.
    const Q n = q(fvco.n * c.input.r * c.input.fref.denominator, fvco.d * c.input.fref.numerator);
    const Setting setting{n.n / n.d, n.n % n.d * mod / n.d, mod};
    ASSERT_TRUE(n.n % n.d * mod % n.d == 0) << "the channel is not k / MOD";
    const bool works = model.works(setting, static_cast<unsigned>(c.input.pre));
    ASSERT_EQ(result.plan.has_value(), works)
        << (result.problems.empty() ? "" : result.problems.front());
    if (works)
        expect_exact_results(c, *result.plan, fvco);
}

// A seeded spread: references of the bench's crystals and of no crystal, R up to Fpfd's
// limit, wanted values of 9 and more digits with microhertz, steps that divide Fpfd and some
// that do not.
std::vector<Case> random_cases(unsigned count)
{
    std::mt19937_64 random(20240611);
    const std::uint64_t crystals[] = {19'200'000 * PER_HZ, 26 * MHZ * PER_HZ, 122'880'000 * PER_HZ,
                                      10'240'000 * PER_HZ};
    std::vector<Case> cases;
    for (unsigned i = 0; i < count; ++i) {
        const std::uint64_t fref = i % 2 == 0 ? crystals[i / 2 % 4]
                                              : std::uniform_int_distribution<std::uint64_t>(
                                                    5 * MHZ * PER_HZ, 200 * MHZ * PER_HZ)(random);
        const auto r =
            static_cast<std::uint32_t>(std::uniform_int_distribution<std::uint64_t>(1, 40)(random));
        const std::uint64_t wanted = std::uniform_int_distribution<std::uint64_t>(
            1990 * MHZ * PER_HZ, 4010 * MHZ * PER_HZ)(random);
        const auto pre = static_cast<int>(random() % 3);
        const unsigned mod_bits = 6 + static_cast<unsigned>(random() % 7);
        ExactHz step;
        if (i % 3 == 1) // Fpfd / m for a MOD m: divides when it lands on the microhertz grid
            step = korvan::ExactHz::ratio(fref, PER_HZ * r * (1 + random() % 4000));
        if (i % 3 == 2)
            step = micro(std::uniform_int_distribution<std::uint64_t>(1, 2 * MHZ)(random) * 1000);
        if (!korvan::is_frequency_input(step))
            step = micro(fref / r / 1000);
        cases.push_back(
            {"random " + std::to_string(i), {micro(fref), r, pre}, micro(wanted), step, mod_bits});
    }
    return cases;
}

// At and a hair (1 µHz) past each limit, Fpfd at its limit, R at its field's maximum, and
// a MOD field so small that only the best approximation comes near.
std::vector<Case> edge_cases()
{
    const std::uint64_t hair = 1;
    const auto mhz = [](std::uint64_t value) { return value * MHZ * PER_HZ; };
    std::vector<Case> cases;
    for (const std::uint64_t limit : {mhz(2000), mhz(4000)})
        for (const std::uint64_t wanted : {limit - hair, limit, limit + hair})
            for (int pre = 0; pre < 3; ++pre) {
                cases.push_back(
                    {"a VCO or prescaler limit", {micro(mhz(100)), 1, pre}, micro(wanted), {}, 12});
                cases.push_back({"a limit, the MOD field 20 bits",
                                 {micro(mhz(10)), 1, pre},
                                 micro(wanted),
                                 {},
                                 20});
                cases.push_back({"a limit on a raster",
                                 {micro(mhz(10)), 1, pre},
                                 micro(wanted),
                                 micro(mhz(10) / 1000),
                                 12});
            }
    cases.push_back(
        {"Fpfd at its limit", {micro(mhz(100)), 1, 1}, micro(3'012'345'678'901'234), {}, 12});
    cases.push_back({"Fpfd a hair past its limit",
                     {micro(mhz(100) + hair), 1, 1},
                     micro(3'012'345'678'901'234),
                     {},
                     12});
    cases.push_back({"R at its field's maximum",
                     {micro(10'000'000'000'000 * PER_HZ), 1048575, 1},
                     micro(3'141'592'653'589'793),
                     {},
                     16});
    cases.push_back({"a six-bit MOD", {micro(mhz(26)), 1, 2}, micro(3'333'333'333'333'333), {}, 6});
    cases.push_back({"19.2 MHz, sub-Hz",
                     {micro(19'200'000 * PER_HZ), 2, 1},
                     micro(2'457'600'000'400'000),
                     {},
                     20});
    cases.push_back({"122.88 MHz on 7.5 kHz",
                     {micro(mhz(122) + 880'000 * PER_HZ), 4, 1},
                     micro(3'686'401'234'567'891),
                     micro(7'500 * PER_HZ),
                     12});
    cases.push_back({"26 MHz on 30 kHz, not dividing",
                     {micro(mhz(26)), 1, 1},
                     micro(2'600'050'000'000'000),
                     micro(30'000 * PER_HZ),
                     12});
    return cases;
}

} // namespace

TEST(FrequencyPlannerModel, AgreesWithTheRelationOnEveryCase)
{
    const korvan::chip::PlanLimits limits = shipped_limits();
    std::vector<Case> cases = edge_cases();
    const std::vector<Case> spread = random_cases(240);
    cases.insert(cases.end(), spread.begin(), spread.end());
    for (const Case& c : cases) {
        SCOPED_TRACE(describe(c));
        const FrequencyPlanner planner(limits, *chip_map(16, c.mod_bits));
        if (c.step.numerator == 0)
            expect_best(planner, limits, c);
        else
            expect_step(planner, limits, c);
    }
}

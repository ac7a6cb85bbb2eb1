/*
 * Keeps a PLL's reference and dividers and works out Fpfd and Fvco from them on each call, so no
 * stored frequency can go stale. The plain setters store what they are given, while set_fpfd() and
 * set_fvco() work backwards from a frequency to whole dividers within the limits.
 */
#include "control/PllModel.hpp"

#include <cmath>
#include <limits>

namespace korvan {

namespace {

// value rounded to the nearest integer in [low, high]; NaN gives low.
std::uint32_t nearest_count(double value, std::uint32_t low, std::uint32_t high)
{
    // Negated because a comparison with NaN is false, which sends NaN here too. Both bounds are
    // checked before rounding, so the cast stays in range.
    if (!(value > low))
        return low;
    if (value >= high)
        return high;
    return static_cast<std::uint32_t>(std::llround(value));
}

bool is_frequency(double value) { return std::isfinite(value) && value >= 0.0; }

} // namespace

PllModel::PllModel()
    : fref_(0.0), r_(1), n_int_(0), frac_(0), mod_(0),
      r_max_(std::numeric_limits<std::uint32_t>::max()),
      int_max_(std::numeric_limits<std::uint32_t>::max())
{
}

void PllModel::set_divider_limits(std::uint32_t r_max, std::uint32_t int_max)
{
    // At least 1, so a derived R can never be 0. Dividers already set are not cut to new limits.
    r_max_ = r_max < 1 ? 1 : r_max;
    int_max_ = int_max;
}

void PllModel::set_fref(double fref)
{
    if (is_frequency(fref))
        fref_ = fref;
}

void PllModel::set_r(std::uint32_t r)
{
    if (r != 0)
        r_ = r;
}

void PllModel::set_n(std::uint32_t n_int, std::uint32_t frac, std::uint32_t mod)
{
    n_int_ = n_int;
    frac_ = frac;
    mod_ = mod;
}

void PllModel::set_fpfd(double fpfd)
{
    if (!is_frequency(fpfd) || fpfd == 0.0)
        return;
    // Read before R changes, since it depends on R.
    const double fvco = get_fvco();
    r_ = nearest_count(fref_ / fpfd, 1, r_max_);
    const double new_fpfd = get_fpfd();
    if (new_fpfd == 0.0)
        return;
    const double fraction = n_total() - n_int_;
    // Fref 100 with N = 24 + 1/4 gives Fvco 2425. Asking for Fpfd 50 makes R 2, and 2425 / 50 -
    // 0.25 = 48.25 gives INT 48, so Fvco becomes 2412.5.
    n_int_ = nearest_count(fvco / new_fpfd - fraction, 0, int_max_);
}

void PllModel::set_fvco(double fvco)
{
    const double fpfd = get_fpfd();
    if (!is_frequency(fvco) || fpfd == 0.0)
        return;
    n_int_ = nearest_count(fvco / fpfd, 0, int_max_);
    frac_ = 0;
    mod_ = 0;
}

double PllModel::n_total() const
{
    return mod_ == 0 ? n_int_ : n_int_ + static_cast<double>(frac_) / mod_;
}

double PllModel::get_fref() const { return fref_; }
std::uint32_t PllModel::get_r() const { return r_; }
double PllModel::get_fpfd() const { return fref_ / r_; }
std::uint32_t PllModel::get_n() const { return n_int_; }
std::uint32_t PllModel::get_frac() const { return frac_; }
std::uint32_t PllModel::get_mod() const { return mod_; }
double PllModel::get_fvco() const { return get_fpfd() * n_total(); }

} // namespace korvan

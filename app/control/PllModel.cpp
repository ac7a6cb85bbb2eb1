#include "control/PllModel.hpp"

#include <cstdint>

namespace korvan {

namespace {

// Truncated toward zero to a 32-bit signed integer, of which the low 16 bits are kept; a value
// out of that integer's range (infinity included) gives 0.
std::uint16_t low_16_bits(double value)
{
    constexpr double INT32_LIMIT = 2147483648.0;
    if (!(value > -INT32_LIMIT && value < INT32_LIMIT))
        return 0;
    return static_cast<std::uint16_t>(static_cast<std::int32_t>(value));
}

} // namespace

PllModel::PllModel() : fref_(1.0), r_(1), fpfd_(1.0), n_(1.0), fvco_(1.0) {}

void PllModel::set_fref(double fref)
{
    if (!(fref > 0.0))
        return;
    fref_ = fref;
    fpfd_ = fref_ / r_;
    fvco_ = fpfd_ * n_;
}

void PllModel::set_fpfd(double fpfd)
{
    if (!(fpfd > 0.0))
        return;
    fpfd_ = fpfd;
    r_ = low_16_bits(fref_ / fpfd);
}

void PllModel::set_fvco(double fvco)
{
    if (!(fvco > 0.0))
        return;
    fvco_ = fvco;
    n_ = fvco / fpfd_;
}

void PllModel::set_r(unsigned short r)
{
    if (r == 0)
        return;
    r_ = r;
    fpfd_ = fref_ / r;
    fvco_ = fpfd_ * n_;
}

void PllModel::set_n(double n)
{
    if (!(n > 0.0))
        return;
    n_ = n;
    fvco_ = n * fpfd_;
}

double PllModel::get_fref() const { return fref_; }
unsigned short PllModel::get_r() const { return r_; }
double PllModel::get_fpfd() const { return fpfd_; }
unsigned short PllModel::get_n() const { return low_16_bits(n_); }
double PllModel::get_fvco() const { return fvco_; }

} // namespace korvan

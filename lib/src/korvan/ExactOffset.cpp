#include <korvan/ExactOffset.hpp>

#include "korvan/WideArithmetic.hpp"

namespace korvan {

using wide::Wide;

ExactOffset ExactOffset::between(const ExactHz& achieved, const ExactHz& wanted)
{
    const std::uint64_t common =
        achieved.denominator /
        static_cast<std::uint64_t>(wide::gcd(achieved.denominator, wanted.denominator)) *
        wanted.denominator;
    const Wide a = achieved.numerator * (common / achieved.denominator);
    const Wide w = wanted.numerator * (common / wanted.denominator);
    return {ExactHz::ratio(a >= w ? a - w : w - a, common), a < w};
}

double ExactOffset::to_hz() const { return negative ? -size.to_hz() : size.to_hz(); }

std::string ExactOffset::exact_text() const { return (negative ? "-" : "") + size.exact_text(); }

std::string ExactOffset::rounded_text(unsigned decimals) const
{
    return (negative ? "-" : "") + size.rounded_text(decimals);
}

} // namespace korvan

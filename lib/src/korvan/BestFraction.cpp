#include "korvan/BestFraction.hpp"

namespace korvan {

using wide::Wide;

namespace {

// The distance |x - a/b| for x = x_num / x_den, scaled by x_den * b: below 2^88 * 2^20.
Wide scaled_distance(Wide x_num, Wide x_den, Wide a, Wide b)
{
    const Wide lhs = x_num * b;
    const Wide rhs = a * x_den;
    return lhs > rhs ? lhs - rhs : rhs - lhs;
}

} // namespace

// Either the last continued-fraction convergent whose denominator fits, or the semiconvergent
// with the largest step that still fits.
std::pair<Wide, Wide> best_fraction(Wide x_num, Wide x_den, Wide limit)
{
    Wide p0 = 0, q0 = 1, p1 = 1, q1 = 0;
    Wide num = x_num, den = x_den;
    while (true) {
        const Wide term = num / den;
        // term < 2^88 and q1 <= limit < 2^20: no overflow before the comparison.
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

} // namespace korvan

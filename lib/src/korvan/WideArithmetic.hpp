#pragma once

#include <string>
#include <utility>

namespace korvan::wide {

// 128-bit integers for exact frequency arithmetic; std::gcd and std::to_string know nothing of
// them in strict C++17.
__extension__ typedef unsigned __int128 Wide;

inline Wide gcd(Wide a, Wide b)
{
    while (b != 0) {
        a %= b;
        std::swap(a, b);
    }
    return a;
}

inline std::string to_text(Wide value)
{
    std::string digits;
    do {
        digits.push_back(static_cast<char>('0' + static_cast<int>(value % 10)));
        value /= 10;
    } while (value != 0);
    return {digits.rbegin(), digits.rend()};
}

// 10^exponent; exactly held for exponents up to 38.
inline Wide power_of_ten(unsigned exponent)
{
    Wide value = 1;
    for (unsigned i = 0; i < exponent; ++i)
        value *= 10;
    return value;
}

} // namespace korvan::wide

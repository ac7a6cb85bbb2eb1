#pragma once

#include <cstdint>
#include <string>

namespace korvan {

// An exact frequency as a fraction of Hz, always kept reduced with a denominator above 0, so
// two equal frequencies have equal fields. The numerator is 128 bits wide because Fref times
// N reaches past 2^64 long before either operand does.
struct ExactHz {
    __extension__ typedef unsigned __int128 Wide;

    Wide numerator = 0;
    std::uint64_t denominator = 1;

    // numerator / denominator reduced; denominator must be above 0.
    static ExactHz ratio(Wide numerator, std::uint64_t denominator);

    double to_hz() const;
    // Whether the value is a decimal that ends: its denominator has no prime factor but 2 and 5.
    bool terminates() const;
    // In Hz, exactly: every digit of a decimal that ends ("3000000000.4"), otherwise the
    // reduced fraction ("30100000000/9"), which reads back as the same value.
    std::string exact_text() const;
    // In Hz, rounded half up to decimals places (at most 18): "3344444444.444444".
    std::string rounded_text(unsigned decimals) const;
    // In MHz: the exact decimal when it ends within 12 decimals ("3012.5"), otherwise rounded
    // to 12 decimals behind "≈ " ("≈ 33.333333333333").
    std::string to_mhz_text() const;
    // "name = 3012.5 MHz", or "name ≈ 33.333333333333 MHz" when rounded.
    std::string stated_as(const std::string& name) const;

    friend bool operator==(const ExactHz& a, const ExactHz& b)
    {
        return a.numerator == b.numerator && a.denominator == b.denominator;
    }
    friend bool operator!=(const ExactHz& a, const ExactHz& b) { return !(a == b); }
};

} // namespace korvan

#pragma once

#include <korvan/ExactHz.hpp>

#include <string>

namespace korvan {

// A signed difference of two exact frequencies, such as a plan's error (achieved minus
// wanted). Zero is never negative, so two equal offsets have equal fields.
struct ExactOffset {
    ExactHz size;
    bool negative = false;

    // achieved - wanted. The least common multiple of the two denominators must stay below
    // 2^64 and each value times it below 2^128, as they do for a plan and what it was asked.
    static ExactOffset between(const ExactHz& achieved, const ExactHz& wanted);

    double to_hz() const;
    bool terminates() const { return size.terminates(); }
    // ExactHz's texts with a leading "-" when negative: "-0.4", "-1/3", "-0.333333".
    std::string exact_text() const;
    std::string rounded_text(unsigned decimals) const;

    friend bool operator==(const ExactOffset& a, const ExactOffset& b)
    {
        return a.size == b.size && a.negative == b.negative;
    }
    friend bool operator!=(const ExactOffset& a, const ExactOffset& b) { return !(a == b); }
};

} // namespace korvan

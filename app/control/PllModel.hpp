#pragma once

#include <cstdint>

namespace korvan {

// The synthesizer's frequency plan, Fref / R = Fpfd = Fvco / (INT + FRAC / MOD), held as the
// reference and the divider values the chip is given, so Fpfd and Fvco are always what those
// dividers really give. Frequencies carry no unit here (the panel uses MHz). MOD 0 is an
// integer N: FRAC is then ignored, as the chip ignores it. A setter whose argument is outside
// its domain changes nothing.
class PllModel {
public:
    PllModel();

    // The largest R and INT their register fields hold; a derived divider never passes them.
    void set_divider_limits(std::uint32_t r_max, std::uint32_t int_max);

    // Keeps the dividers. Fref 0 is a plan too, of 0 everywhere.
    void set_fref(double fref);
    // Keeps Fref and N; R 0 divides nothing and is refused.
    void set_r(std::uint32_t r);
    // Keeps Fref and R.
    void set_n(std::uint32_t n_int, std::uint32_t frac, std::uint32_t mod);
    // R becomes the divider nearest Fref / fpfd; then INT follows so that Fvco stays as close
    // to where it was as whole steps of the new Fpfd allow, FRAC and MOD kept.
    void set_fpfd(double fpfd);
    // INT becomes the integer nearest fvco / Fpfd and FRAC and MOD are cleared: an integer
    // plan. Refused while Fpfd is 0.
    void set_fvco(double fvco);

    double get_fref() const;
    std::uint32_t get_r() const;
    double get_fpfd() const;
    std::uint32_t get_n() const;
    std::uint32_t get_frac() const;
    std::uint32_t get_mod() const;
    double get_fvco() const;

private:
    // N with its fraction, as the divider counts it.
    double n_total() const;

    double fref_;
    std::uint32_t r_;
    std::uint32_t n_int_;
    std::uint32_t frac_;
    std::uint32_t mod_;
    std::uint32_t r_max_;
    std::uint32_t int_max_;
};

} // namespace korvan

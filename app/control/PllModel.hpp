#pragma once

#include <cstdint>

namespace korvan {

// The synthesizer's frequency plan, Fref / R = Fpfd = Fvco / N, kept consistent while any one
// quantity is edited. Frequencies carry no unit here (the panel uses MHz). A setter whose
// argument is outside its domain changes nothing and reports nothing.
class PllModel {
public:
    PllModel();

    // Keeps R and N; derives Fpfd and Fvco.
    void set_fref(double fref);
    // Keeps Fref, N and Fvco; derives R (the quotient truncated, low 16 bits).
    void set_fpfd(double fpfd);
    // Keeps Fref, R and Fpfd; derives N.
    void set_fvco(double fvco);
    // Keeps Fref and N; derives Fpfd and Fvco.
    void set_r(unsigned short r);
    // N with its fraction; keeps Fref, R and Fpfd; derives Fvco.
    void set_n(double n);

    double get_fref() const;
    unsigned short get_r() const;
    double get_fpfd() const;
    // The integer part of N, low 16 bits; the fraction stays with the panel's FRAC and MOD.
    unsigned short get_n() const;
    double get_fvco() const;

private:
    double fref_;
    std::uint16_t r_;
    double fpfd_;
    double n_;
    double fvco_;
};

} // namespace korvan

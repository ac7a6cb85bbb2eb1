#pragma once

#include <cstdint>

namespace korvan::gui {

// The control panel's register settings. One-bit options hold 0 or 1; sdm, osel, pre, cpi1
// and pmt hold item indexes of the panel's lists; the rest hold register field values.
struct Ctr1 {
    std::int32_t dthe, sdm, fo, pretm, aux45, osel, dly, pdp, pre, off, rst;
};

struct Ctr2 {
    std::int32_t cnt, lm, cpi2, cpi1;
};

struct Ctr3 {
    std::int32_t tst, pmcnt, pmt;
};

struct Pra {
    std::int32_t pra, profen, off, rst;
};

struct Prw {
    std::int32_t prw, lfmst;
};

// r is the reference divider, cint the integer part of N, frac and mod its fraction.
struct RegistersConfig {
    std::int32_t r, cint, frac, mod;
    Ctr1 ctr1;
    Ctr2 ctr2;
    Ctr3 ctr3;
    Pra pra;
    Prw prw;
};

} // namespace korvan::gui

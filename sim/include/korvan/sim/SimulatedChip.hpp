#pragma once

#include <array>
#include <cstdint>
#include <mutex>

namespace korvan::sim {

// The synthesizer chip behind the board's SPI port. Thread-safe: the board and the
// simulated instruments reach it from their own threads.
class SimulatedChip {
public:
    static constexpr unsigned COMMAND_SHIFT = 20;
    static constexpr std::uint32_t DATA_MASK = 0xFFFFF;
    static constexpr unsigned READ_COMMAND = 14;  // selects the register to shift out next
    static constexpr unsigned SHIFT_COMMAND = 11; // writes nothing, only shifts out
    static constexpr double DEFAULT_REFERENCE_MHZ = 100.0;
    static constexpr double VCO_MIN_MHZ = 2000.0;
    static constexpr double VCO_MAX_MHZ = 4000.0;

    // One 24-bit SPI transfer: returns the output register as it was before the word, then
    // applies the word (bits 23-20 command, 19-0 data).
    std::uint32_t transfer(std::uint32_t word);

    // The content of the register with this command code (20 bits; 0 for codes that are not
    // registers).
    std::uint32_t register_value(unsigned command) const;
    void set_register_value(unsigned command, std::uint32_t value);

    void set_power_down(bool pin_high);
    void set_direct(bool pin_high);
    bool power_down() const;
    bool direct() const;

    void set_reference_mhz(double mhz);
    double reference_mhz() const;
    // Fref / R x (INT + FRAC/MOD), with MOD 0 an integer N (FRAC/MOD taken as 0); 0 when R
    // is 0.
    double vco_mhz() const;
    bool locked() const;
    // The OUT pin: 0 in power-down; otherwise what OSEL (CTR1 bits 9-13) selects.
    bool out() const;

private:
    double vco_mhz_locked() const;
    bool locked_locked() const;

    mutable std::mutex mutex_;
    std::array<std::uint32_t, 16> registers_{};
    std::uint32_t output_ = 0;
    bool power_down_ = false;
    bool direct_ = false;
    double reference_mhz_ = DEFAULT_REFERENCE_MHZ;
};

} // namespace korvan::sim

#pragma once

#include <chip_tools/basic/ErrorCodes.hpp>
#include <korvan/KorvanChip.hpp>
#include <korvan/PlanLimits.hpp>

#include <boost/property_tree/ptree.hpp>

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>

namespace korvan::sim {

// The synthesizer chip behind the board's SPI port. Thread-safe: the board and the
// simulated instruments reach it from their own threads.
//
// Its loop locks, at once, only while a reference feeds it and the plan its registers hold is
// one the bench's configuration allows: R and INT above 0, FRAC below MOD (MOD 0 an integer N,
// FRAC ignored), Fpfd = Fref / R no higher than the phase detector's limit and
// Fvco = Fpfd x (INT + FRAC / MOD) within the VCO's range, within the highest frequency and at
// or above the smallest INT of the prescaler the PRE field chooses. Every comparison is exact.
// Until configure() has given it the limits and a register map with those fields it never
// locks.
class SimulatedChip {
public:
    static constexpr unsigned COMMAND_SHIFT = 20;
    static constexpr std::uint32_t DATA_MASK = 0xFFFFF;
    static constexpr unsigned READ_COMMAND = 14;  // selects the register to shift out next
    static constexpr unsigned SHIFT_COMMAND = 11; // writes nothing, only shifts out
    static constexpr std::uint64_t MICROHERTZ_PER_HZ = 1'000'000;
    static constexpr std::size_t REGISTER_SLOTS = 16; // one for each command code

    // Takes the plan limits and the register map from a bench configuration, as the bench reads
    // them (the "stand" element's PllLimits and Registers). One that does not read leaves the
    // chip as it was and fails. A map without the fields the loop is made of (R, INT, FRAC, MOD,
    // and PRE and OSEL in CTR1) is the bench's to allow, but tells the chip nothing: it never
    // locks by it.
    chip_tools::errcode::errcode_t configure(const boost::property_tree::ptree& config);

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

    // The reference input in whole microhertz; none while nothing drives it.
    void set_reference(std::optional<std::uint64_t> microhertz);
    std::optional<std::uint64_t> reference_microhertz() const;
    // Fref / R x (INT + FRAC/MOD), with MOD 0 an integer N (FRAC/MOD taken as 0); 0 without a
    // reference, without the register map or when R is 0. For readings: the lock never looks
    // at it.
    double vco_mhz() const;
    bool locked() const;
    // The OUT pin: 0 in power-down; otherwise what OSEL selects.
    bool out() const;

    // Where a field the loop is made of sits: its register's command code and its bits.
    struct Field {
        unsigned command;
        chip::Register::FieldSpan span;
    };
    struct LoopFields {
        Field r, n_int, frac, mod, pre, osel;
    };

private:
    bool locked_locked() const;

    mutable std::mutex mutex_;
    std::array<std::uint32_t, REGISTER_SLOTS> registers_{};
    std::uint32_t output_ = 0;
    bool power_down_ = false;
    bool direct_ = false;
    std::optional<std::uint64_t> reference_microhertz_;
    chip::PlanLimits limits_;
    std::optional<LoopFields> fields_;
};

} // namespace korvan::sim

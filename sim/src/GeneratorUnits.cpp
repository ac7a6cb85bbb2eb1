#include "GeneratorUnits.hpp"

#include "ExactDecimal.hpp"

#include <korvan/sim/SimulatedChip.hpp>
#include <korvan/sim/SimulatedGenerator.hpp>

namespace korvan::sim {

namespace scpi = chip_tools::scpi;

std::optional<std::uint64_t> frequency_microhertz(std::string_view number, double scale)
{
    constexpr int MICROHERTZ_DIGITS = 6;
    const std::optional<int> exponent = decimal_exponent(scale);
    if (!exponent)
        return std::nullopt;
    return shifted_decimal(number, *exponent + MICROHERTZ_DIGITS);
}

std::optional<std::uint64_t> settable_microhertz(std::string_view number, double scale)
{
    const std::optional<std::uint64_t> microhertz = frequency_microhertz(number, scale);
    constexpr std::uint64_t PER_HZ = SimulatedChip::MICROHERTZ_PER_HZ;
    if (!microhertz || *microhertz < SimulatedGenerator::MIN_FREQUENCY_HZ * PER_HZ ||
        *microhertz > SimulatedGenerator::MAX_FREQUENCY_HZ * PER_HZ)
        return std::nullopt;
    return microhertz;
}

scpi::Error parse_settable_frequency(std::string_view parameter, std::uint64_t& microhertz)
{
    scpi::NumberParts parts;
    if (const scpi::Error problem = scpi::split_number(parameter, scpi::HERTZ, parts);
        problem != scpi::Error::none)
        return problem;
    const auto settable =
        settable_microhertz(parts.number, parts.suffix ? parts.suffix->scale : 1.0);
    if (!settable)
        return scpi::Error::data_out_of_range;
    microhertz = *settable;
    return scpi::Error::none;
}

} // namespace korvan::sim

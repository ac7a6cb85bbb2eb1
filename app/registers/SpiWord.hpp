#pragma once

#include <QString>

#include <cstdint>
#include <utility>
#include <vector>

namespace korvan::gui {

// Command code to register name, as the chip map lists them.
using RegisterNames = std::vector<std::pair<unsigned, QString>>;

// A 24-bit SPI word carries the command code in bits 23-20 and the data in bits 19-0.
constexpr unsigned spi_command(std::uint32_t word) { return word >> 20 & 0xFu; }
constexpr std::uint32_t spi_data(std::uint32_t word) { return word & 0xFFFFFu; }

// The chip's read protocol: this command selects the register whose code is in the low nibble
// of its data, and the next exchange carries that register's content out.
constexpr unsigned SELECT_COMMAND = 14;

// The name the map gives a command code, or "cmd <code>" for a code it does not list.
inline QString register_name(const RegisterNames& names, unsigned command)
{
    for (const auto& [code, name] : names)
        if (code == command)
            return name;
    return QStringLiteral("cmd %1").arg(command);
}

} // namespace korvan::gui

#pragma once

#include "registers/SpiWord.hpp"

#include <korvan/SpiObserver.hpp>

#include <QDateTime>
#include <QString>

#include <vector>

namespace korvan::gui {

// A Lua bench script that repeats the register writes among the exchanges, in their order: a
// header naming when it was recorded, then one s:write_register line per write to a register
// the map names. Reads, selects and commands the map does not list leave no line.
QString spi_script(const std::vector<korvan::SpiExchange>& exchanges, const RegisterNames& names,
                   const QDateTime& recorded);

} // namespace korvan::gui

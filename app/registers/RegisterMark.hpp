#pragma once

#include <QBrush>
#include <QString>

#include <cstdint>
#include <optional>

namespace korvan::gui {

// How the Debug tab marks a register: why its shown value may not be the chip's (empty when it
// is) and the background of its name.
struct RegisterMark {
    QString why;
    QBrush background;
};

// The mark of a register showing shown while the chip image holds chip.
RegisterMark register_mark(const std::optional<std::uint32_t>& chip, qint64 shown);

} // namespace korvan::gui

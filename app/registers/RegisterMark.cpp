#include "registers/RegisterMark.hpp"

#include <QColor>
#include <QObject>

namespace korvan::gui {

RegisterMark register_mark(const std::optional<std::uint32_t>& chip, qint64 shown)
{
    if (!chip)
        return {QObject::tr("Not written since the bench connected: the chip may hold another "
                            "value. W writes this one, R reads the chip's."),
                QColor(240, 226, 160)};
    if (shown != static_cast<qint64>(*chip))
        return {QObject::tr("Not what the chip holds: the bench last wrote or read 0x%1 there. "
                            "W writes this value.")
                    .arg(*chip, 0, 16),
                QColor(255, 186, 150)};
    return {};
}

} // namespace korvan::gui

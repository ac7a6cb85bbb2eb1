#include "common/InstrumentStateText.hpp"

#include <QCoreApplication>

namespace korvan::gui {

QString instrument_state_text(korvan::Stand::InstrumentState state)
{
    if (!state.used)
        return QCoreApplication::translate("InstrumentState", "not used");
    return state.connected && !state.failing
               ? QCoreApplication::translate("InstrumentState", "reachable")
               : QCoreApplication::translate("InstrumentState", "unreachable");
}

} // namespace korvan::gui

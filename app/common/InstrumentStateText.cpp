#include "common/InstrumentStateText.hpp"

#include <QCoreApplication>

namespace korvan::gui {

QString instrument_state_text(const korvan::Stand::InstrumentState& state)
{
    if (!state.used)
        return QCoreApplication::translate("InstrumentState", "not used");
    if (state.waiting)
        return QCoreApplication::translate("InstrumentState", "waiting");
    return instrument_reachable(state)
               ? QCoreApplication::translate("InstrumentState", "reachable")
               : QCoreApplication::translate("InstrumentState", "unreachable");
}

bool instrument_reachable(const korvan::Stand::InstrumentState& state)
{
    return state.connected && !state.failing;
}

} // namespace korvan::gui

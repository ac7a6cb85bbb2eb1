#include "shell/StopSignalNotifier.hpp"

namespace korvan::gui {

StopSignalNotifier::StopSignalNotifier(QObject* parent)
    : QObject(parent), notifier_(signals_.descriptor(), QSocketNotifier::Read)
{
    connect(&notifier_, &QSocketNotifier::activated, this, &StopSignalNotifier::take);
}

void StopSignalNotifier::take()
{
    // Readable is all the notifier says: the byte is there, and take does not wait.
    const int signal = signals_.take(0);
    if (signal > 0)
        Q_EMIT stop_asked(signal);
}

} // namespace korvan::gui

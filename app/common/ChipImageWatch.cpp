#include "common/ChipImageWatch.hpp"

#include <QMetaObject>

namespace korvan::gui {

ChipImageWatch::ChipImageWatch(korvan::ChipImage& image, QObject* parent)
    : QObject(parent), image_(image), listener_(image.add_listener([this] {
          QMetaObject::invokeMethod(this, &ChipImageWatch::heard, Qt::QueuedConnection);
      }))
{
    hold_off_.setSingleShot(true);
    connect(&hold_off_, &QTimer::timeout, this, &ChipImageWatch::tell);
    image_.arm();
}

// Once the listener is gone it runs nowhere; the calls it queued die with this object.
ChipImageWatch::~ChipImageWatch() { image_.remove_listener(listener_); }

korvan::ChipImage::Words ChipImageWatch::words() const { return image_.snapshot().words; }

void ChipImageWatch::heard()
{
    if (hold_off_.isActive())
        return;
    const qint64 wait = since_told_.isValid() ? MIN_INTERVAL_MS - since_told_.elapsed() : 0;
    if (wait > 0)
        hold_off_.start(static_cast<int>(wait));
    else
        tell();
}

void ChipImageWatch::tell()
{
    // Armed before the listeners take their words: a change after that is heard again.
    image_.arm();
    since_told_.restart();
    Q_EMIT changed();
}

} // namespace korvan::gui

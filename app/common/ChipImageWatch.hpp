#pragma once

#include <korvan/ChipImage.hpp>

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

namespace korvan::gui {

// Tells the GUI thread that the bench's chip image changed, whoever changed it: one queued
// call per armed change, and changed() at most once every MIN_INTERVAL_MS, so a script writing
// millions of words a second costs the event loop a refresh now and then, never a flood.
class ChipImageWatch : public QObject {
    Q_OBJECT

public:
    static constexpr int MIN_INTERVAL_MS = 40;

    // Lives on the GUI thread; image must outlive the watch.
    explicit ChipImageWatch(korvan::ChipImage& image, QObject* parent = nullptr);
    ~ChipImageWatch() override;

    korvan::ChipImage::Words words() const;

Q_SIGNALS:
    // Take words() now: every later change is told again.
    void changed();

private:
    // On the GUI thread, queued by the image's listener.
    void heard();
    void tell();

    korvan::ChipImage& image_;
    korvan::ChipImage::ListenerId listener_;
    QTimer hold_off_;
    QElapsedTimer since_told_;
};

} // namespace korvan::gui

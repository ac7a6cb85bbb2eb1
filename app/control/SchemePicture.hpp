#pragma once

#include <QImage>

namespace korvan::gui {

// The schematic's picture, decoded once a process. Its decoding takes a few milliseconds that
// the window's start would otherwise spend after the bench has connected, when the Control tab
// is built: preload() decodes it on a thread of its own while the window is shown and the bench
// connects.
class SchemePicture {
public:
    // Any thread; once started, later calls do nothing.
    static void preload();
    // Waits for the decoding, starting it first when nothing did.
    static QImage image();
};

} // namespace korvan::gui

#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>

class QFile;

namespace korvan::gui {

// A whole file in memory, or why it is not.
struct BoundedRead {
    bool ok = false;
    QByteArray content; // ok: all of the file
    QString problem;    // otherwise: why, to follow "<file>: "
};

// Opens file (named, not open) for reading and reads it whole, unless it holds more than limit
// bytes: reading then stops at limit + 1 and the file is refused, so what a window takes in
// does not depend on what the user picks. What is read decides, never the size the file
// system reports: /dev/zero and pipes report none, /proc reports its files empty. That size
// only goes into the message. Read, the file is left open at its end; refused, it is closed.
// limit stays below 2 GiB, the most a QByteArray holds.
BoundedRead read_bounded(QFile& file, qint64 limit);

} // namespace korvan::gui

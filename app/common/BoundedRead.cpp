/*
 * Reads a file into memory in steps, up to one byte past the limit, and turns any failure into a
 * refusal with its text. That extra byte tells a file that just fits from one that is too large.
 */
#include "common/BoundedRead.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QLocale>

#include <algorithm>
#include <utility>

namespace korvan::gui {

namespace {

// Read in steps, so a small file costs a small buffer whatever the limit.
constexpr qint64 STEP = 64 * 1024;

QString too_large(qint64 limit, qint64 reported)
{
    // Limits are whole units (16 MiB, 256 KiB): no decimals.
    const QString bound = QLocale().formattedDataSize(limit, 0);
    if (reported > limit)
        return QCoreApplication::translate("BoundedRead", "it is larger than %1 (%2 bytes)")
            .arg(bound)
            .arg(reported);
    return QCoreApplication::translate("BoundedRead", "it is larger than %1").arg(bound);
}

// Callers build problem before this runs, since closing the file resets its error string.
BoundedRead refused(QFile& file, const QString& problem)
{
    file.close();
    return {false, {}, problem};
}

} // namespace

BoundedRead read_bounded(QFile& file, qint64 limit)
{
    if (!file.open(QIODevice::ReadOnly))
        return refused(file, file.errorString());
    QByteArray content;
    while (content.size() <= limit) {
        const int had = content.size();
        // With a limit of 100, the first step asks for 101 bytes. A 100-byte file then gets a
        // 1-byte step that returns 0 and is accepted; a 101-byte one ends the loop and is refused.
        const qint64 wanted = std::min(STEP, limit + 1 - had);
        content.resize(had + static_cast<int>(wanted));
        const qint64 got = file.read(content.data() + had, wanted);
        content.resize(had + static_cast<int>(std::max<qint64>(got, 0)));
        if (got < 0)
            return refused(file, file.errorString());
        if (got == 0)
            break;
    }
    if (content.size() > limit)
        return refused(file, too_large(limit, file.size()));
    return {true, std::move(content), {}};
}

} // namespace korvan::gui

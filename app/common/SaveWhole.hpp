#pragma once

#include <QByteArray>
#include <QString>

namespace korvan::gui {

// Writes bytes to path through a QSaveFile, so a failure leaves an older file whole, once
// why_not_writable allows it. Returns why it failed, or an empty string once the file is in
// place.
//
// Written unbuffered and counted: buffered, a write that stops short (a full disk) is met only
// at the closing flush, where Qt may take it for success and keep the truncated file; and Qt
// counts a short write as no error, so the reason then is the system's.
QString save_whole(const QString& path, const QByteArray& bytes);

} // namespace korvan::gui

#pragma once

#include "setup/WritableFile.hpp"

#include <QFile>
#include <QString>

namespace korvan::gui {

// korvan::controller::why_not_writable for a path as Qt names it.
inline QString why_not_writable(const QString& path)
{
    return QString::fromStdString(
        korvan::controller::why_not_writable(QFile::encodeName(path).toStdString()));
}

} // namespace korvan::gui

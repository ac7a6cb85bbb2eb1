#include "common/SaveWhole.hpp"

#include "common/WritablePath.hpp"

#include <QSaveFile>

#include <cerrno>
#include <system_error>

namespace korvan::gui {

QString save_whole(const QString& path, const QByteArray& bytes)
{
    if (QString why = why_not_writable(path); !why.isEmpty())
        return why;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return file.errorString();
    if (file.write(bytes) != bytes.size()) {
        const int error = errno;
        return QString::fromStdString(std::generic_category().message(error));
    }
    if (!file.commit())
        return file.errorString();
    return {};
}

} // namespace korvan::gui

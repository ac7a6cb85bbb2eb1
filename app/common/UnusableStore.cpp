#include "common/UnusableStore.hpp"

#include "common/BoundedRead.hpp"
#include "common/SettingsStore.hpp"
#include "common/WritablePath.hpp"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QObject>
#include <QTextCodec>

#include <filesystem>
#include <system_error>

namespace korvan::gui {

namespace {

// A store of a few hundred settings stays below 100 KiB.
constexpr qint64 MAX_STORE_BYTES = 4 * 1024 * 1024;

bool is_settings_line(const QByteArray& line)
{
    const QByteArray text = line.trimmed();
    return text.isEmpty() || text.startsWith(';') || text.startsWith('#') ||
           (text.startsWith('[') && text.endsWith(']')) || text.contains('=');
}

// Why the file holds no settings, or empty. QSettings reads anything as keys.
QString why_not_settings(const QString& store)
{
    QFile file(store);
    if (!file.exists())
        return {};
    const BoundedRead read = read_bounded(file, MAX_STORE_BYTES);
    if (!read.ok)
        return read.problem;
    QTextCodec::ConverterState state;
    QTextCodec::codecForName("UTF-8")->toUnicode(read.content.constData(), read.content.size(),
                                                 &state);
    if (read.content.contains('\0') || state.invalidChars > 0)
        return QStringLiteral("it holds bytes that are not text");
    const QList<QByteArray> lines = read.content.split('\n');
    for (int k = 0; k < lines.size(); ++k)
        if (!is_settings_line(lines[k]))
            return QStringLiteral("line %1 is neither a [section] nor a key=value line").arg(k + 1);
    return {};
}

std::filesystem::path native(const QString& path) { return QFile::encodeName(path).toStdString(); }

// <store>.bad-<local time>, with a number after it when a store was set aside that second.
QString aside_name(const QString& store)
{
    const QString base = store + QStringLiteral(".bad-") +
                         QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString name = base;
    std::error_code ignored;
    for (int k = 2; std::filesystem::exists(std::filesystem::symlink_status(native(name), ignored));
         ++k)
        name = base + QStringLiteral("-%1").arg(k);
    return name;
}

} // namespace

QString set_aside_unusable_store()
{
    const QString store = SettingsStore::file();
    QString why = why_not_writable(store);
    if (why.isEmpty())
        why = why_not_settings(store);
    if (why.isEmpty())
        return {};
    const QString shown = QDir::toNativeSeparators(store);
    const QString aside = aside_name(store);
    std::error_code error;
    // rename() moves the name itself: a link, not what it leads to; a pipe, unopened.
    std::filesystem::rename(native(store), native(aside), error);
    if (error) {
        SettingsStore::refuse_for_this_session(why);
        return QObject::tr("The settings in %1 were not used: %2. It could not be moved aside "
                           "(%3), so this session's settings will not be saved.")
            .arg(shown, why, QString::fromStdString(error.message()));
    }
    return QObject::tr("The settings in %1 were not used: %2. The file was moved to %3, and the "
                       "settings start from their defaults.")
        .arg(shown, why, QDir::toNativeSeparators(aside));
}

} // namespace korvan::gui

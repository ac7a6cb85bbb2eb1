#include "common/SettingsStore.hpp"

#include "common/WritablePath.hpp"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace korvan::gui {

namespace {

// How long a save in another window may hold the store before its temporaries wait for the
// next save.
constexpr int LOCK_WAIT_MS = 100;

QString& chosen_file()
{
    static QString file;
    return file;
}

QString& session_refusal()
{
    static QString why;
    return why;
}

// What a refused store's objects keep for this session, which no other program reads.
QString session_file()
{
    static const QTemporaryDir folder;
    return folder.filePath(QStringLiteral("settings.conf"));
}

// QSettings saves through QSaveFile, which renames its temporary over the store: named
// <store>.XXXXXX, six random letters of either case, from its link into the folder until that
// rename. Only names that mix both cases count as ours, so that a file the user named
// korvan.conf.backup is never taken for one; the few temporaries of one case stay.
QStringList temporaries_of(const QString& store)
{
    const QFileInfo info(store);
    const QRegularExpression ours(
        QLatin1Char('^') + QRegularExpression::escape(info.fileName()) +
        QStringLiteral("\\.(?=[A-Za-z]*[a-z])(?=[A-Za-z]*[A-Z])[A-Za-z]{6}$"));
    const QStringList files =
        info.dir().entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    QStringList found;
    for (const QString& name : files)
        if (ours.match(name).hasMatch())
            found << info.dir().filePath(name);
    return found;
}

// Every save takes the store's lock for the whole of its write: one found under the lock is
// no save's any more.
void remove_stale_temporaries(const QString& store)
{
    if (temporaries_of(store).isEmpty())
        return;
    QLockFile lock(store + QStringLiteral(".lock"));
    if (!lock.tryLock(LOCK_WAIT_MS))
        return;
    for (const QString& stale : temporaries_of(store))
        QFile::remove(stale);
}

QString judged()
{
    if (!session_refusal().isEmpty())
        return session_refusal();
    return why_not_writable(SettingsStore::file());
}

} // namespace

SettingsStore::SettingsStore() : SettingsStore(judged()) {}

SettingsStore::SettingsStore(const QString& why_refused)
    : QSettings(why_refused.isEmpty() ? file() : session_file(), QSettings::NativeFormat),
      why_refused_(why_refused)
{
}

SettingsStore::~SettingsStore()
{
    // Before QSettings writes what changed, as it goes.
    if (why_refused_.isEmpty())
        remove_stale_temporaries(fileName());
}

const QString& SettingsStore::why_refused() const { return why_refused_; }

QString SettingsStore::file()
{
    if (!chosen_file().isEmpty())
        return chosen_file();
    QString folder = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (folder.isEmpty())
        folder = QDir::homePath() + QStringLiteral("/.config");
    return folder + QLatin1Char('/') + QCoreApplication::organizationName() + QLatin1Char('/') +
           QCoreApplication::applicationName() + QStringLiteral(".conf");
}

void SettingsStore::use_file(const QString& path)
{
    chosen_file() = path;
    session_refusal().clear();
}

void SettingsStore::refuse_for_this_session(const QString& why) { session_refusal() = why; }

} // namespace korvan::gui

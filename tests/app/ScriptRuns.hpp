#pragma once

#include "scripts/ScriptController.hpp"

#include <QByteArray>
#include <QFile>
#include <QSettings>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

// The script runner is one for the whole process: a test waits for its runs to end and takes
// what they reported before the next test's widgets could receive it.
inline bool wait_for_runs(int bound_ms = 20000)
{
    korvan::controller::Script& runner = korvan::controller::Script::instance();
    const bool idle = QTest::qWaitFor([&runner] { return !runner.is_running(); }, bound_ms);
    runner.deliver();
    return idle;
}

// Ends whatever still runs, a script a failed check left in an endless loop included.
inline void end_runs()
{
    korvan::controller::Script::instance().stop();
    EXPECT_TRUE(wait_for_runs()) << "a script did not stop";
}

// No Scripts settings while it lives: a Scripts tab made meanwhile opens no file a test before
// left open, and one made after opens none of this test's.
class CleanScriptSettings {
public:
    CleanScriptSettings() { clear(); }
    ~CleanScriptSettings() { clear(); }
    CleanScriptSettings(const CleanScriptSettings&) = delete;
    CleanScriptSettings& operator=(const CleanScriptSettings&) = delete;

private:
    static void clear() { QSettings().remove(korvan::controller::Script::SETTINGS_GROUP); }
};

// Script files in a temporary folder of their own.
class ScriptFolder {
public:
    QString path(const QString& name) const { return folder_.filePath(name); }

    QString write(const QString& name, const QByteArray& content) const
    {
        QFile file(path(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(file.fileName());
        file.write(content);
        return file.fileName();
    }

    static QByteArray read(const QString& path)
    {
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(path);
        return file.readAll();
    }

private:
    QTemporaryDir folder_;
};

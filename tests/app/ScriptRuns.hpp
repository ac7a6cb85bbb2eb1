#pragma once

#include "scripts/ScriptController.hpp"

#include <QByteArray>
#include <QFile>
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

#pragma once

#include "common/SettingsStore.hpp"
#include "support/WaitUntil.hpp"

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <QTimer>

// What the program's settings store holds on disk: QSettings answers from memory, which a
// kill loses.
inline QString settings_on_disk()
{
    QFile file(korvan::gui::SettingsStore::file());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// Whether the autosave among owner's children, made to run at once, brings text to the disk.
inline bool autosave_writes(QObject& owner, const QString& text)
{
    auto* timer = owner.findChild<QTimer*>(QStringLiteral("settings_autosave"));
    if (!timer || !timer->isActive())
        return false;
    timer->start(1);
    return wait_until([&] {
        QCoreApplication::processEvents();
        return settings_on_disk().contains(text);
    });
}

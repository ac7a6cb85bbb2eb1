#include "common/SettingsStore.hpp"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

// Widgets need an application object; the settings store points at a temporary folder so no
// test ever touches the user's own settings.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QApplication::setOrganizationName("R&D center Brantor");
    QApplication::setApplicationName("korvan-tests");
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settings.path());
    // The program's own store is the file the tests reach through QSettings() as well.
    korvan::gui::SettingsStore::use_file(QSettings().fileName());
    return RUN_ALL_TESTS();
}

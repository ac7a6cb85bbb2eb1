#pragma once

#include <QSettings>

// A plan the shipped limits take (Fref 100 MHz, R 4, INT 80: 2000 MHz, under 4/5 and 8/9
// alike) stored as the Control tab's settings, for a test whose "Set" is about something
// else: on a plan that breaks the limits "Set" asks first.
inline void store_sound_plan()
{
    QSettings settings;
    settings.setValue("ControlForm/fref", 100.0);
    settings.setValue("ControlForm/r", 4);
    settings.setValue("ControlForm/n", 80);
}

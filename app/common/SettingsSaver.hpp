#pragma once

#include "common/SettingsStore.hpp"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QSettings>
#include <QSpinBox>
#include <QString>
#include <QTimer>
#include <QVariant>
#include <QtGlobal>

#include <algorithm>
#include <chrono>

namespace chip_tools::sdk {

// The tabs save their settings when they close, after what changes much of them ("Set",
// "Load", "Save") and every AUTOSAVE_PERIOD between, so a crash or a kill loses at most a few
// minutes of a session. Each save is atomic: QSettings (Qt 5.15, atomic sync required by
// default) writes the store into a temporary file beside it and renames that over the old
// one, so a write cut short leaves the old file whole.
constexpr std::chrono::minutes AUTOSAVE_PERIOD{2};

// Runs save every AUTOSAVE_PERIOD while owner lives, from a timer among owner's children named
// "settings_autosave".
template <class Save> void save_periodically(QObject& owner, Save save)
{
    auto* timer = new QTimer(&owner);
    timer->setObjectName(QStringLiteral("settings_autosave"));
    QObject::connect(timer, &QTimer::timeout, &owner, save);
    timer->start(AUTOSAVE_PERIOD);
}

// Stores one value per widget of type Widget below a parent, in the group named after the
// parent and under each widget's object name. Saver supplies the static save/load of one widget.
// Loading does not block signals: a restored value reaches the widget's handlers like an edit.
template <class Saver, class Widget> class SettingsSaver {
public:
    // Into the given store, so that a tab's whole save is one write of it (see save_widgets).
    static void save_all(QSettings& settings, const QObject& parent)
    {
        settings.beginGroup(parent.objectName());
        const QList<Widget*> widgets = parent.findChildren<Widget*>();
        for (const Widget* widget : widgets)
            Saver::save(settings, widget);
        settings.endGroup();
    }

    static void load_all(QObject& parent)
    {
        korvan::gui::SettingsStore settings;
        settings.beginGroup(parent.objectName());
        const QList<Widget*> widgets = parent.findChildren<Widget*>();
        for (Widget* widget : widgets)
            Saver::load(settings, widget);
        settings.endGroup();
    }
};

// Register fields derive from QLineEdit, so they are stored as the text they show and parsed
// again in their notation when loaded.
class QLineEditSaver : public SettingsSaver<QLineEditSaver, QLineEdit> {
public:
    static void save(QSettings& settings, const QLineEdit* widget)
    {
        settings.setValue(widget->objectName(), widget->text());
    }

    static void load(QSettings& settings, QLineEdit* widget)
    {
        widget->setText(settings.value(widget->objectName(), QString()).toString());
    }
};

class QButtonSaver : public SettingsSaver<QButtonSaver, QCheckBox> {
public:
    static void save(QSettings& settings, const QCheckBox* widget)
    {
        settings.setValue(widget->objectName(), widget->isChecked());
    }

    static void load(QSettings& settings, QCheckBox* widget)
    {
        widget->setChecked(settings.value(widget->objectName(), true).toBool());
    }
};

class QComboBoxSaver : public SettingsSaver<QComboBoxSaver, QComboBox> {
public:
    static void save(QSettings& settings, const QComboBox* widget)
    {
        settings.setValue(widget->objectName(), widget->currentIndex());
    }

    // A fresh store shows the second item, or the only one. So does a stored index that is no
    // item of the list, and the log says so: a blank list would be written as a field of all
    // ones, which no list offers.
    static void load(QSettings& settings, QComboBox* widget)
    {
        const int items = widget->count();
        if (items == 0)
            return;
        const int fallback = std::min(1, items - 1);
        const int index = settings.value(widget->objectName(), fallback).toInt();
        if (index >= 0 && index < items) {
            widget->setCurrentIndex(index);
            return;
        }
        qWarning("settings: %s/%s holds %d, no item of its list of %d; item %d is shown",
                 qUtf8Printable(settings.group()), qUtf8Printable(widget->objectName()), index,
                 items, fallback);
        widget->setCurrentIndex(fallback);
    }
};

class QSpinBoxSaver : public SettingsSaver<QSpinBoxSaver, QSpinBox> {
public:
    static void save(QSettings& settings, const QSpinBox* widget)
    {
        settings.setValue(widget->objectName(), widget->value());
    }

    static void load(QSettings& settings, QSpinBox* widget)
    {
        widget->setValue(settings.value(widget->objectName(), 0).toInt());
    }
};

class QDoubleSpinBoxSaver : public SettingsSaver<QDoubleSpinBoxSaver, QDoubleSpinBox> {
public:
    static void save(QSettings& settings, const QDoubleSpinBox* widget)
    {
        settings.setValue(widget->objectName(), widget->value());
    }

    static void load(QSettings& settings, QDoubleSpinBox* widget)
    {
        widget->setValue(settings.value(widget->objectName(), 0.0).toDouble());
    }
};

// Every line edit, check box, combo box and spin box below parent, into settings. A QSettings
// writes the store when it goes: one for the whole save, or a kill between two writes would
// keep half of it.
inline void save_widgets(QSettings& settings, const QObject& parent)
{
    QLineEditSaver::save_all(settings, parent);
    QButtonSaver::save_all(settings, parent);
    QComboBoxSaver::save_all(settings, parent);
    QSpinBoxSaver::save_all(settings, parent);
    QDoubleSpinBoxSaver::save_all(settings, parent);
}

} // namespace chip_tools::sdk

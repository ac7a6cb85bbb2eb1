#pragma once

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLineEdit>
#include <QList>
#include <QObject>
#include <QSettings>
#include <QSpinBox>
#include <QString>
#include <QVariant>
#include <QtGlobal>

#include <algorithm>

namespace chip_tools::sdk {

// Stores one value per widget of type Widget below a parent, in the group named after the
// parent and under each widget's object name. Saver supplies the static save/load of one widget.
// Loading does not block signals: a restored value reaches the widget's handlers like an edit.
template <class Saver, class Widget> class SettingsSaver {
public:
    static void save_all(const QObject& parent)
    {
        QSettings settings;
        settings.beginGroup(parent.objectName());
        const QList<Widget*> widgets = parent.findChildren<Widget*>();
        for (const Widget* widget : widgets)
            Saver::save(settings, widget);
        settings.endGroup();
    }

    static void load_all(QObject& parent)
    {
        QSettings settings;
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

} // namespace chip_tools::sdk
